// A hook through which a desktop backend lets the window system's own events
// (paints, clicks, key presses) through while the program is busy.
#pragma once

namespace plat {

// Processes the window system's pending events and returns; never waits.
// yield() calls it before draining the message queue, so a click made during
// a run is queued as a message in time for that same drain. nullptr (nothing
// to pump) without a desktop backend.
extern void (*pfnPumpPlatformEvents)();

}  // namespace plat
