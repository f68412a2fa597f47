// A list box's items with their search indexes and the pending hole that makes
// an in-place rewrite cheap.
#include "platform/dialog/itemstore.h"

#include <cstring>
#include <utility>

#include "base/bstr.h"

namespace plat {

namespace {

std::string Lowered(const char* text) {
  std::string s(text ? text : "");
  for (char& c : s) c = bstr::Lower(c);
  return s;
}

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// An item's address as servers tell addresses apart: its text up to the
// first tab, with the scheme and host of a full address ("HTTP://Host/")
// and a drive letter in either case, and the path exactly as written
// (Page.html and page.html are two files on most servers).
std::string AddressKey(const char* text) {
  std::string s(text ? text : "");
  s.resize(s.find('\t') == std::string::npos ? s.size() : s.find('\t'));
  if (s.size() >= 2 && s[1] == ':') {
    s[0] = bstr::Lower(s[0]);
    return s;
  }
  size_t i = 0;
  while (i < s.size() && IsSchemeChar(s[i])) ++i;
  if (i == 0 || s.compare(i, 3, "://") != 0) return s;
  size_t end = i + 3;
  while (end < s.size() && s[end] != '/' && s[end] != '?' && s[end] != '#') ++end;
  for (size_t k = 0; k < end; ++k) s[k] = bstr::Lower(s[k]);
  return s;
}

}  // namespace

ItemStore::ItemStore(Notify notify) : notify_(std::move(notify)) {}

void ItemStore::Report(ListChange what, int index) const {
  if (notify_) notify_(what, index);
}

void ItemStore::AddKeys(int slot) {
  byAddress_.Add(AddressKey(items_[slot].text.c_str()), slot);
  byText_.Add(Lowered(items_[slot].text.c_str()), slot);
}

void ItemStore::RemoveKeys(int slot) {
  byAddress_.Remove(AddressKey(items_[slot].text.c_str()), slot);
  byText_.Remove(Lowered(items_[slot].text.c_str()), slot);
}

// Takes the pending hole out of the slots, so that slots and indices agree
// again, and reports the delete that made it. List indices do not change.
void ItemStore::CloseHole() {
  if (hole_ < 0) return;
  int h = hole_;
  items_.erase(items_.begin() + h);
  if (h < static_cast<int>(items_.size())) {
    byText_.Shift(h + 1, -1);
    byAddress_.Shift(h + 1, -1);
  }
  hole_ = -1;
  Report(ListChange::Deleted, h);
}

// An item arrived at `index`: the selection and the caret move with theirs.
void ItemStore::Inserted(int index) {
  if (selection_ >= index) ++selection_;
  if (caret_ >= index) ++caret_;
}

int ItemStore::Add(const char* text) {
  CloseHole();
  int index = static_cast<int>(items_.size());
  items_.push_back(Item{text ? text : "", 0});
  AddKeys(index);
  Report(ListChange::Added, index);
  return index;
}

int ItemStore::Insert(int index, const char* text) {
  int n = Count();
  if (index == -1) index = n;
  if (index < 0 || index > n) return -1;
  if (hole_ >= 0 && index == hole_) {  // the rewrite of a deleted item
    items_[hole_] = Item{text ? text : "", 0};
    hole_ = -1;
    AddKeys(index);
    Inserted(index);
    Report(ListChange::Changed, index);
    return index;
  }
  CloseHole();
  if (index < static_cast<int>(items_.size())) {
    byText_.Shift(index, 1);
    byAddress_.Shift(index, 1);
  }
  items_.insert(items_.begin() + index, Item{text ? text : "", 0});
  AddKeys(index);
  Inserted(index);
  Report(ListChange::Inserted, index);
  return index;
}

int ItemStore::Delete(int index) {
  if (index < 0 || index >= Count()) return -1;
  CloseHole();
  RemoveKeys(index);
  items_[index] = Item{};
  hole_ = index;
  if (selection_ == index) {
    selection_ = -1;
  } else if (selection_ > index) {
    --selection_;
  }
  if (caret_ > index || caret_ >= Count()) --caret_;
  return Count();
}

void ItemStore::Reset() {
  items_.clear();
  hole_ = -1;
  byText_.Clear();
  byAddress_.Clear();
  selection_ = -1;
  caret_ = -1;
  Report(ListChange::Reset, -1);
}

const char* ItemStore::Text(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[Slot(index)].text.c_str();
}

int ItemStore::TextLength(int index) const {
  if (index < 0 || index >= Count()) return -1;
  return static_cast<int>(items_[Slot(index)].text.size());
}

bool ItemStore::Data(int index, uint32_t* data) const {
  if (index < 0 || index >= Count()) return false;
  *data = items_[Slot(index)].data;
  return true;
}

bool ItemStore::SetData(int index, uint32_t data) {
  if (index < 0 || index >= Count()) return false;
  items_[Slot(index)].data = data;
  return true;
}

int ItemStore::Find(int start, const std::string& key, TextIndex::Match match,
                    const TextIndex& index) const {
  int n = Count();
  if (n == 0) return -1;
  // Slots after start's slot are exactly the items after start: the hole
  // holds no entry.
  int after = start >= 0 && start < n ? Slot(start) : -1;
  int s = index.Find(key, match, after);
  if (s < 0 && after >= 0) s = index.Find(key, match, -1);  // wrap to the top
  return s < 0 ? -1 : IndexOf(s);
}

int ItemStore::FindPrefix(int start, const char* text) const {
  return Find(start, Lowered(text), TextIndex::Match::Prefix, byText_);
}

int ItemStore::FindAddress(int start, const char* text) const {
  // An address holds no tab: a text with one matches no item.
  if (text != nullptr && std::strchr(text, '\t') != nullptr) return -1;
  return Find(start, AddressKey(text), TextIndex::Match::Exact, byAddress_);
}

bool ItemStore::SetSelection(int index, bool notify) {
  if (index < -1 || index >= Count()) return false;
  selection_ = index;
  if (notify) Report(ListChange::Selection, index);
  return true;
}

bool ItemStore::SetCaret(int index) {
  if (index < 0 || index >= Count()) return false;
  caret_ = index;
  Report(ListChange::Selection, index);
  return true;
}

}  // namespace plat
