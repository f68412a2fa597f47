// The main dialog: dialog start, gauge, minimize and restore, Open File and
// the author button; the run's commands go to the check run.
#include "shell/maindlg.h"

#include <cstring>

#include "base/bstr.h"
#include "engine/checkrun.h"
#include "engine/controls.h"
#include "engine/listbox.h"
#include "engine/options.h"
#include "platform/gdi.h"
#include "report/messages.h"
#include "state/globals.h"
#include "version.h"

using namespace plat;

void (*pfnLibraryVersion)(int* major, int* minor) = HttpLibraryVersion;
bool (*pfnDiscoverBrowserAddress)(char* out, size_t cap) = nullptr;
DesktopHooks g_desktop;

namespace {

// Most entries of the address history shown; older ones stay in the file.
constexpr unsigned kMaxHistory = 1000;

HWND hJauge;
RECT rect, rectG, rectD;
int larg;
int isStart = 1;

void DialogStart(HWND hdlg) {
  hDlg = hdlg;

  // Addresses are read whole, longer than a check holds included: one that
  // is too long is refused when Start is pressed, never cut here.
  char address[4096];
  unsigned n = GetPrivateProfileInt("UrlList", "UrlNumber", 0, szIni);
  unsigned oldest = n > kMaxHistory ? n - kMaxHistory + 1 : 1;
  for (unsigned k = n; k >= oldest && k > 0; --k) {
    char key[24];
    bstr::Format(key, "url%u", k);
    GetPrivateProfileString("UrlList", key, "", address, sizeof address, szIni);
    if (address[0]) SendDlgItemMessageA(hdlg, IDC_ADDRESS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(address));
  }
  SendDlgItemMessageA(hdlg, IDC_ADDRESS, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);

  GetPrivateProfileString("Init", "URL", "http://", address, sizeof address, szIni);
  if (address[0]) {
    SetDlgItemText(hdlg, IDC_ADDRESS, address);
  } else if (pfnDiscoverBrowserAddress) {
    char found[kUrlCap];
    // An address too long for the work buffer is left out, never cut.
    if (pfnDiscoverBrowserAddress(found, sizeof found) && bstr::EqualNoCase(found, "http", 4) &&
        bstr::CopyP(szBuf, kSzBufUsable, found)) {
      SetDlgItemText(hdlg, IDC_ADDRESS, szBuf);
    }
  }

  GetPrivateProfileString("Init", "szUser", "", szBuf, kSzBufUsable, szIni);
  SetDlgItemText(hdlg, IDC_USER, szBuf);
  LoadStoredPassword(hdlg);
  GetPrivateProfileString("Init", "Timeout", "15", szBuf, kSzBufUsable, szIni);
  SetDlgItemText(hdlg, IDC_TIMEOUT, szBuf);

  hJauge = GetDlgItem(hdlg, IDC_GAUGE);
  GetClientRect(hJauge, &rect);
  rectG = RECT{rect.left + 2, rect.top + 1, rect.right - 1, rect.bottom - 1};
  rectD = rectG;
  larg = rectG.right - rectG.left + 2;
  JgCur = 0;
  isStart = 1;

  delete LB;
  LB = new ListBox(hdlg, IDC_LINKS);
  static const int tabs[] = {290};
  LB->SetTabStops(1, tabs);

  LoadRunOptions(hdlg);
  bLogData = static_cast<int>(GetPrivateProfileInt("Init", "bLogData", 0, szIni));

  bstr::Copy(szVersion, LINTROVE_VERSION);
  if (!bstr::FormatP(szBuf, kSzBufUsable, "%s %s, version %s", bFrench ? "Par" : "By", LINTROVE_AUTHOR_CONTACT,
                     szVersion))
    bTooLong = 1;
  SetDlgItemText(hdlg, IDC_AUTHOR, szBuf);

  int major = 0, minor = 0;
  pfnLibraryVersion(&major, &minor);
  if (!ProxyCacheAvailable(major, minor)) EnableWindow(GetDlgItem(hdlg, IDC_BYPASS_PROXY_CACHE), FALSE);

  if (g_desktop.started) g_desktop.started(hdlg);
}

void GaugePaint(HWND hdlg) {
  if (hJauge == nullptr) return;
  const int s = larg * JgCur / 100;
  rectG.right = s;
  rectD.left = s;
  char szText[40];
  bstr::Format(szText, "%d %%", JgCur);

  HDC dc = GetDC(hJauge);
  HBRUSH brush = CreateSolidBrush(RGB(255, 255, 224));
  HGDIOBJ previous = SelectObject(dc, brush);
  Rectangle(dc, 1, 0, rect.right, rect.bottom);
  SelectObject(dc, previous);
  DeleteObject(brush);
  if (isStart) {
    isStart = 0;
  } else {
    const int x = larg / 2 - 10;
    const int y = rectG.top + 2;
    const UINT len = static_cast<UINT>(std::strlen(szText));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 0, 0));
    ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &rectG, szText, len, nullptr);
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkColor(dc, RGB(255, 255, 224));
    ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &rectD, szText, len, nullptr);
  }
  ReleaseDC(hJauge, dc);
  if (IsIconic(hdlg)) SetWindowText(hdlg, szText);
}

void AddressTooLong(HWND hdlg) { MessageBox(hdlg, MessageText(kMsgAddressTooLong), TitreMb, MB_OK); }

// A Start that would begin a new run with an address longer than a check
// holds is refused with a message, rather than the address being cut.
bool RefuseLongAddress(HWND hdlg) {
  if (CheckStatus != kIdle || RunLoopActive()) return false;  // Suspend and Resume read no address
  // The address box holds what a check can hold.
  if (SendDlgItemMessageA(hdlg, IDC_ADDRESS, WM_GETTEXTLENGTH, 0, 0) <= static_cast<LRESULT>(kMaxAddress)) return false;
  AddressTooLong(hdlg);
  return true;
}

// The chosen path goes straight into the address box; the shared work buffer
// is left alone, as the Open dialog may be run in the middle of a check that
// is using it.
void OpenFile(HWND hdlg) {
  if (g_desktop.openFile == nullptr) return;
  char path[kMaxAddress + 1];
  bool tooLong = false;
  if (g_desktop.openFile(hdlg, TitreMb, MessageText(kMsgHtmlDocument), "*.htm*", path, sizeof path, &tooLong)) {
    SetDlgItemText(hdlg, IDC_ADDRESS, path);
  } else if (tooLong) {
    AddressTooLong(hdlg);
  }
}

void Author(HWND hdlg) {
  char address[200];
  bstr::Format(address, "mailto:%s", LINTROVE_AUTHOR_CONTACT);
  if (ShellExecute(hdlg, "open", address, nullptr, nullptr, SW_SHOW) > 32) return;
  char text[400];
  bstr::Format(text, MessageText(kMsgMailNotStarted), LINTROVE_AUTHOR_CONTACT);
  SetMessageBoxCopyText(LINTROVE_AUTHOR_CONTACT);
  MessageBox(hdlg, text, TitreMb, MB_OK);
}

}  // namespace

bool ProxyCacheAvailable(int /*major*/, int minor) { return minor > 70; }

void ResetMainDialogState() {
  hJauge = nullptr;
  rect = rectG = rectD = RECT{0, 0, 0, 0};
  larg = 0;
  isStart = 1;
}

LRESULT DlgCheck(HWND hdlg, UINT wMsg, WPARAM wParam, LPARAM lParam) {
  switch (wMsg) {
    case WM_INITDIALOG:
      DialogStart(hdlg);
      break;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        if (g_desktop.minimized) g_desktop.minimized(hdlg);
      } else if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
        if (g_desktop.restored) g_desktop.restored(hdlg);
        // The progress the title showed while minimized gives way to the
        // template's title again.
        if (const DialogTemplate* t = GetDialogTemplateOf(hdlg)) SetWindowText(hdlg, t->title);
      }
      break;
    case WM_DRAWITEM:
      GaugePaint(hdlg);
      break;
    case WM_COMMAND:
      switch (wParam) {
        case IDOK:
          if (!RefuseLongAddress(hdlg)) RunStart(hdlg);
          break;
        case IDCANCEL:
          RunQuit(hdlg);
          break;
        case IDC_CLEAR:
          RunClear(hdlg);
          break;
        case IDC_OPEN_FILE:
          OpenFile(hdlg);
          break;
        case IDC_AUTHOR:
          Author(hdlg);
          break;
        case CMD_SET_GAUGE:
          JgCur = static_cast<int>(lParam);
          InvalidateRect(hJauge, nullptr, FALSE);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return 0;
}
