// A list box's items with their search indexes and the pending hole that makes
// an in-place rewrite cheap.
#include "platform/dialog/itemstore.h"

#include <utility>

#include "base/bstr.h"

namespace plat {

namespace {

std::string Lowered(const char* text) {
  std::string s(text ? text : "");
  for (char& c : s) c = bstr::Lower(c);
  return s;
}

// An item's address: its text up to the first tab.
std::string AddressOf(const std::string& lowered) { return lowered.substr(0, lowered.find('\t')); }

}  // namespace

ItemStore::ItemStore(Notify notify) : notify_(std::move(notify)) {}

void ItemStore::Report(ListChange what, int index) const {
  if (notify_) notify_(what, index);
}

void ItemStore::AddKeys(int slot) {
  std::string key = Lowered(items_[slot].text.c_str());
  byAddress_.Add(AddressOf(key), slot);
  byText_.Add(std::move(key), slot);
}

void ItemStore::RemoveKeys(int slot) {
  std::string key = Lowered(items_[slot].text.c_str());
  byAddress_.Remove(AddressOf(key), slot);
  byText_.Remove(key, slot);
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

int ItemStore::Find(int start, const char* text, TextIndex::Match match,
                    const TextIndex& index) const {
  int n = Count();
  if (n == 0) return -1;
  std::string key = Lowered(text);
  // Slots after start's slot are exactly the items after start: the hole
  // holds no entry.
  int after = start >= 0 && start < n ? Slot(start) : -1;
  int s = index.Find(key, match, after);
  if (s < 0 && after >= 0) s = index.Find(key, match, -1);  // wrap to the top
  return s < 0 ? -1 : IndexOf(s);
}

int ItemStore::FindPrefix(int start, const char* text) const {
  return Find(start, text, TextIndex::Match::Prefix, byText_);
}

int ItemStore::FindAddress(int start, const char* text) const {
  return Find(start, text, TextIndex::Match::Exact, byAddress_);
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
