// The desktop backend's event pump hook (see pump.h).
#include "platform/pump.h"

namespace plat {

void (*pfnPumpPlatformEvents)() = nullptr;

}  // namespace plat
