// Lets pending window messages through, on the one user-interface thread.
#include "engine/globals.h"
#include "platform/dialog.h"
#include "platform/pump.h"

void yield() {
  if (plat::pfnPumpPlatformEvents) plat::pfnPumpPlatformEvents();
  plat::MSG msg;
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
    plat::TranslateMessage(&msg);
    plat::DispatchMessage(&msg);
  }
}
