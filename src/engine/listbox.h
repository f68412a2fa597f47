// The link queue: a thin wrapper over the list box IDC_LINKS, which is the
// queue's only store. Each method is one list-box message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/dialog.h"
#include "state/globals.h"

// A queue item's text with its annotation (a tab and a signed 32-bit number)
// fits the longest address a check holds: longer texts are never queued.
constexpr size_t kMaxQueuedText = kMaxAddress - 12;

// An item's 32-bit datum: the index of the page it was found on and, in its
// low bit, 1 once it has been checked. The index is kept as it was when the
// queue held at most 65,535 items: its low 16 bits in the high half, 0xFFFF
// there for an item no page led to; bits 1..15 hold the index's higher bits,
// so a page at 65,535 or beyond is stored one higher, past the start mark.
constexpr unsigned kStartItem = 0xFFFFFFFFu;  // no index: an item no page led to
constexpr uint32_t PackData(unsigned referrer, bool checked) {
  const uint32_t v = referrer == kStartItem ? 0xFFFFu : referrer < 0xFFFFu ? referrer : referrer + 1;
  return ((v & 0xFFFFu) << 16) | (((v >> 16) & 0x7FFFu) << 1) | (checked ? 1u : 0u);
}
constexpr unsigned ReferrerOf(uint32_t data) {
  const uint32_t v = (((data >> 1) & 0x7FFFu) << 16) | (data >> 16);
  return v == 0xFFFFu ? kStartItem : v < 0xFFFFu ? v : v - 1;
}
static_assert(kMaxQueueCap < (1 << 30), "every queue index fits the datum");
static_assert(ReferrerOf(PackData(kStartItem, true)) == kStartItem && PackData(kStartItem, true) == 0xFFFF0001u);
static_assert(ReferrerOf(PackData(0xFFFF, false)) == 0xFFFF && ReferrerOf(PackData(999999, true)) == 999999);
constexpr bool CheckedOf(uint32_t data) { return (data & 1u) != 0; }

// Where an item's address ends in its text: a checked item's text is its
// address, a tab and its annotation, and the address itself may hold a tab
// (a start address as it was typed), so the annotation begins at the last
// tab; an item not checked yet is all address.
inline size_t AddressLength(const char* text, bool checked) {
  const char* tab = checked ? std::strrchr(text, '\t') : nullptr;
  return tab != nullptr ? static_cast<size_t>(tab - text) : std::strlen(text);
}

class ListBox {
 public:
  ListBox(plat::HWND hDlg, int Item) : hDlg(hDlg), Item(Item) {}

  int AddString(const char* text) { return Send(plat::LB_ADDSTRING, 0, reinterpret_cast<plat::LPARAM>(text)); }
  int InsertString(const char* text, int index) {
    return Send(plat::LB_INSERTSTRING, static_cast<plat::WPARAM>(index), reinterpret_cast<plat::LPARAM>(text));
  }
  int DeleteString(int index) { return Send(plat::LB_DELETESTRING, static_cast<plat::WPARAM>(index), 0); }
  void ClearList() { Send(plat::LB_RESETCONTENT, 0, 0); }
  // The first item whose text begins with `text` (either case), or -1.
  int FindString(const char* text, int start) {
    return Send(plat::LB_FINDSTRING, static_cast<plat::WPARAM>(start), reinterpret_cast<plat::LPARAM>(text));
  }
  // The first item whose address (its text up to the first tab) equals
  // `text`, or -1: scheme, host and drive letter in either case, the path
  // exactly as a server compares it.
  int FindAddress(const char* text, int start) {
    return Send(plat::LB_FINDADDRESS, static_cast<plat::WPARAM>(start), reinterpret_cast<plat::LPARAM>(text));
  }
  int GetCount() { return Send(plat::LB_GETCOUNT, 0, 0); }
  // REQUIRES: `buf` holds the item's text and its terminator.
  int GetString(char* buf, int index) {
    return Send(plat::LB_GETTEXT, static_cast<plat::WPARAM>(index), reinterpret_cast<plat::LPARAM>(buf));
  }
  int GetStringLength(int index) { return Send(plat::LB_GETTEXTLEN, static_cast<plat::WPARAM>(index), 0); }
  uint32_t GetItemData(int index) {
    return static_cast<uint32_t>(plat::SendDlgItemMessageA(hDlg, Item, plat::LB_GETITEMDATA,
                                                           static_cast<plat::WPARAM>(index), 0));
  }
  void SetItemData(int index, uint32_t data) {
    Send(plat::LB_SETITEMDATA, static_cast<plat::WPARAM>(index), static_cast<plat::LPARAM>(data));
  }
  void SetSelIndex(int index) { Send(plat::LB_SETCURSEL, static_cast<plat::WPARAM>(index), 0); }
  void SetCaretIndex(int index, bool scroll) {
    Send(plat::LB_SETCARETINDEX, static_cast<plat::WPARAM>(index), scroll ? 1 : 0);
  }
  bool SetTabStops(int count, const int* stops) {
    return Send(plat::LB_SETTABSTOPS, static_cast<plat::WPARAM>(count), reinterpret_cast<plat::LPARAM>(stops)) != 0;
  }
  int GetSelIndex() { return Send(plat::LB_GETCURSEL, 0, 0); }

  plat::HWND hDlg;
  int Item;

 private:
  int Send(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
    return static_cast<int>(plat::SendDlgItemMessageA(hDlg, Item, msg, wParam, lParam));
  }
};
