// The recording device context.
#include "platform/gdi.h"

#include <map>

namespace plat {

// Records drawing instead of putting it on a screen: a device context collects rectangles and
// texts as GdiCall entries, and releasing it files the list under the window and passes it to the
// sink, if one is set. Colors are copied into each entry, so later changes to the context or its
// brush leave earlier entries alone.
struct GdiBrush {
  COLORREF color;
};

struct DeviceContext {
  HWND window = nullptr;
  GdiBrush* brush = nullptr;
  COLORREF text = RGB(0, 0, 0);
  COLORREF back = RGB(255, 255, 255);
  std::vector<GdiCall> calls;
};

namespace {

GdiBrush g_whiteBrush{RGB(255, 255, 255)};
std::map<HWND, std::vector<GdiCall>>& Drawings() {
  static std::map<HWND, std::vector<GdiCall>> drawings;
  return drawings;
}
DrawingSink g_sink = nullptr;

}  // namespace

HDC GetDC(HWND w) {
  auto* dc = new DeviceContext;
  dc->window = w;
  dc->brush = &g_whiteBrush;
  return dc;
}

int ReleaseDC(HWND w, HDC dc) {
  if (dc == nullptr) return 0;
  // Replaces the window's former drawing rather than adding to it.
  Drawings()[w] = dc->calls;
  if (g_sink) g_sink(w, dc->calls);
  delete dc;
  return 1;
}

HBRUSH CreateSolidBrush(COLORREF color) { return new GdiBrush{color}; }

// The context borrows the brush, so it must stay alive while Rectangle may read it. The previous
// one is returned so that the caller can select it again.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (dc == nullptr) return nullptr;
  GdiBrush* previous = dc->brush;
  dc->brush = static_cast<GdiBrush*>(object);
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto* brush = static_cast<GdiBrush*>(object);
  // The white brush is a static object shared by new contexts, not one made with new.
  if (brush == nullptr || brush == &g_whiteBrush) return FALSE;
  delete brush;
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  if (dc == nullptr) return FALSE;
  GdiCall call;
  call.kind = GdiCall::kRectangle;
  call.rect = RECT{left, top, right, bottom};
  call.brush = dc->brush ? dc->brush->color : RGB(255, 255, 255);
  dc->calls.push_back(call);
  return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  COLORREF previous = dc->text;
  dc->text = color;
  return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  COLORREF previous = dc->back;
  dc->back = color;
  return previous;
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int* /*dx*/) {
  if (dc == nullptr) return FALSE;
  GdiCall call;
  call.kind = GdiCall::kText;
  call.rect = rect ? *rect : RECT{0, 0, 0, 0};
  call.x = x;
  call.y = y;
  call.options = options;
  call.text = dc->text;
  call.back = dc->back;
  call.str.assign(text, count);
  dc->calls.push_back(call);
  return TRUE;
}

const std::vector<GdiCall>& LastDrawing(HWND ctl) {
  // Gives windows without a drawing something lasting to refer to. A reference to a real drawing
  // holds only until ForgetDrawing erases it, and its contents change at the next release.
  static const std::vector<GdiCall> kNone;
  auto it = Drawings().find(ctl);
  return it == Drawings().end() ? kNone : it->second;
}

void ForgetDrawing(HWND w) { Drawings().erase(w); }

void SetDrawingSink(DrawingSink sink) { g_sink = sink; }

}  // namespace plat
