// The browser address search: one enumeration callback over a shared
// first-in, first-out work list.
#include "inputs/browser.h"

#include <cstring>
#include <iterator>

#include "base/bstr.h"

using namespace plat;

char szTitreHw[kUrlCap];
DesktopWindow listeHw[200];
int maxHw = 0;
int curHw = 0;

namespace {

constexpr int kTextLimit = kSzBufUsable;  // each text request, terminator included
constexpr int kListSize = static_cast<int>(std::size(listeHw));

bool NamesBrowser(const char* title) {
  return std::strstr(title, "Netscape") || std::strstr(title, "Internet Explorer") ||
         std::strstr(title, "Opera");
}

bool BeginsWithHttp(const char* text) { return bstr::EqualNoCase(text, "http", 4); }

}  // namespace

// Child windows join the list behind those already waiting, so the search goes level by level.
// FALSE ends it and leaves the last text read in szTitreHw.
BOOL EnumWindowsProc(DesktopWindow hwnd, LPARAM lParam) {
  szTitreHw[0] = 0;
  GetWindowText(hwnd, szTitreHw, kTextLimit);

  if (lParam == 0) {
    if (szTitreHw[0] == 0 || !NamesBrowser(szTitreHw)) return TRUE;
    if (maxHw >= kListSize) return FALSE;
    listeHw[maxHw++] = hwnd;
    // maxHw grows inside this loop as child calls append windows.
    while (curHw < maxHw) {
      DesktopWindow next = listeHw[curHw++];
      // FALSE from a child call must be passed on, or the next top-level window would overwrite
      // szTitreHw.
      if (!EnumChildWindows(next, EnumWindowsProc, 1)) return FALSE;
    }
    return TRUE;
  }

  if (BeginsWithHttp(szTitreHw)) return FALSE;  // the address field
  // Child windows stop at 199 entries, one short of the 200 slots.
  if (maxHw + 1 >= kListSize) return FALSE;     // the list is full: no address
  listeHw[maxHw++] = hwnd;
  return TRUE;
}

void ResetBrowserSearch() {
  szTitreHw[0] = 0;
  maxHw = 0;
  curHw = 0;
}

bool DiscoverBrowserAddress(char* out, size_t cap) {
  // The result is ignored because FALSE means either found or full; the text decides.
  EnumWindows(EnumWindowsProc, 0);
  if (out != nullptr && cap > 0) bstr::CopyP(out, cap, szTitreHw);
  return BeginsWithHttp(szTitreHw);
}
