// Lets pending window messages through, on the one user-interface thread.
#include "platform/dialog.h"
#include "platform/pump.h"
#include "platform/winapi.h"
#include "state/globals.h"

void yield() {
  if (plat::pfnPumpPlatformEvents) plat::pfnPumpPlatformEvents();
  // Transfers under way (fetched ahead) take in what has arrived.
  if (hOpen != nullptr) plat::InternetAdvanceTransfers(hOpen);
  plat::MSG msg;
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
    plat::TranslateMessage(&msg);
    plat::DispatchMessage(&msg);
  }
}
