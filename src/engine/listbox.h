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

// An item's 32-bit datum: in its high 16 bits the index of the page it was
// found on (kStartItem for an item no page led to), in its low bits 1 once
// it has been checked.
constexpr unsigned kStartItem = 0xFFFF;
constexpr uint32_t PackData(unsigned referrer, bool checked) {
  return ((referrer & 0xFFFFu) << 16) | (checked ? 1u : 0u);
}
constexpr unsigned ReferrerOf(uint32_t data) { return data >> 16; }
constexpr bool CheckedOf(uint32_t data) { return (data & 1u) != 0; }

// Where an item's address ends in its text: a checked item's text is its
// address, a tab and its annotation, and the address itself may hold a tab
// (a start address as it was typed), so the annotation begins at the last
// tab; an item not checked yet is all address.
inline size_t AddressLength(const char* text, bool checked) {
  const char* tab = checked ? std::strrchr(text, '\t') : nullptr;
  return tab != nullptr ? static_cast<size_t>(tab - text) : std::strlen(text);
}

// Indices 0..65534: the referrer field's kStartItem is no index.
constexpr int kMaxQueueItems = kStartItem;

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
