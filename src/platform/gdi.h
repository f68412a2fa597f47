// A small drawing subset for owner-drawn controls. A device context records
// the calls made on it; releasing it hands the recording to the backend,
// which replays it (the Qt backend onto a QPainter during the control's
// paint) or keeps it (the headless backend, for tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace plat {

using COLORREF = uint32_t;
constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>(r & 0xFF) | (static_cast<COLORREF>(g & 0xFF) << 8) |
         (static_cast<COLORREF>(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

constexpr UINT ETO_OPAQUE = 0x2;
constexpr UINT ETO_CLIPPED = 0x4;

struct DeviceContext;
struct GdiBrush;
using HDC = DeviceContext*;
using HBRUSH = GdiBrush*;
using HGDIOBJ = void*;

// One recorded drawing call.
struct GdiCall {
  enum Kind { kRectangle, kText } kind = kRectangle;
  RECT rect{0, 0, 0, 0};           // the rectangle drawn, or the text's clipping rectangle
  int x = 0, y = 0;    // the text origin
  UINT options = 0;    // ETO_ flags of a text
  COLORREF brush = 0;  // the fill of a rectangle (its frame is the black pen)
  COLORREF text = 0;   // text colour
  COLORREF back = 0;   // background colour of an opaque text
  std::string str;
};

HDC GetDC(HWND w);
int ReleaseDC(HWND w, HDC dc);
HBRUSH CreateSolidBrush(COLORREF color);
// Selects a brush into the context; returns the previous one.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int* dx);

// Backend side: the calls of the last released context of each control
// (none for a control never drawn).
const std::vector<GdiCall>& LastDrawing(HWND ctl);
// Forgets the drawing of a window that goes away, so that a control made
// later at the same address starts with none.
void ForgetDrawing(HWND w);
// Called by ReleaseDC; the backend may replay the calls at once.
using DrawingSink = void (*)(HWND ctl, const std::vector<GdiCall>& calls);
void SetDrawingSink(DrawingSink sink);

}  // namespace plat
