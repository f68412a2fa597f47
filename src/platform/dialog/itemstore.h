// The items of a list box (or of a combo box's list): texts with a 32-bit
// datum each, the selection, the caret and the tab stops.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/dialog/textindex.h"

namespace plat {

/// A list box's contents, kept so that a crawl of tens of thousands of items
/// stays fast: appending, reading, the address search and the prefix search
/// of the whole list cost O(log n) or better, and so does re-writing an item
/// in place by deleting it and inserting the new text at the same index. A
/// delete leaves its slot as a pending hole; an insert at that index fills it
/// without moving any other item, and any other change first closes the hole
/// (O(n)). Inserting elsewhere than at the end costs O(n), and so may a
/// prefix search that starts after a given item (see TextIndex::Find).
///
/// Indices are those of the list as the program sees it: a pending hole is
/// not an item. Every change is reported through the notifier once the store
/// is consistent again; a delete's Deleted report waits until its hole is
/// closed, and a delete followed by an insert at the same index is reported
/// as one Changed.
class ItemStore {
 public:
  using Notify = std::function<void(ListChange what, int index)>;

  explicit ItemStore(Notify notify = {});

  int Count() const { return static_cast<int>(items_.size()) - (hole_ >= 0 ? 1 : 0); }

  // Appends an item with datum 0; returns its index. A null text is empty.
  int Add(const char* text);
  // Inserts at `index` (-1: at the end); returns the index, or -1 when
  // `index` is outside -1..Count().
  int Insert(int index, const char* text);
  // Returns the number of items left, or -1 for a bad index.
  int Delete(int index);
  // Empties the list, the selection and the caret (not the tab stops).
  void Reset();

  // The item's text, valid until the list changes; nullptr for a bad index.
  const char* Text(int index) const;
  // -1 for a bad index.
  int TextLength(int index) const;
  // On success stores the datum and returns true.
  bool Data(int index, uint32_t* data) const;
  bool SetData(int index, uint32_t data);

  // The first item whose text begins with `text`, letters compared without
  // regard to case, searching after `start` to the end and then from the
  // first item; a start outside 0..Count()-1 searches the whole list from
  // item 0. -1 when none matches.
  int FindPrefix(int start, const char* text) const;
  // The same for items whose address (the text up to its first tab, or all
  // of it) equals `text`: the scheme and host of a full address and a drive
  // letter compared without regard to case, the rest exactly.
  int FindAddress(int start, const char* text) const;

  // -1 for none. A deleted item is no longer selected; the selection and the
  // caret follow their item when items before it come and go.
  int Selection() const { return selection_; }
  // Selects `index` (-1: nothing); false, and no change, for a bad index.
  // Reports Selection when `notify` is set.
  bool SetSelection(int index, bool notify = true);
  int Caret() const { return caret_; }
  // Records the caret and reports Selection with it (to be scrolled into
  // view); false for a bad index.
  bool SetCaret(int index);

  void SetTabStops(std::vector<int> stops) { tabStops_ = std::move(stops); }
  // The first tab stop in dialog units, 0 when none is set.
  int FirstTabStop() const { return tabStops_.empty() ? 0 : tabStops_.front(); }

 private:
  struct Item {
    std::string text;
    uint32_t data = 0;
  };

  // The slot of list index i, skipping the pending hole.
  int Slot(int i) const { return hole_ >= 0 && i >= hole_ ? i + 1 : i; }
  // The list index of slot s (never the hole).
  int IndexOf(int s) const { return hole_ >= 0 && s > hole_ ? s - 1 : s; }
  void AddKeys(int slot);
  void RemoveKeys(int slot);
  void CloseHole();
  int Find(int start, const std::string& key, TextIndex::Match match, const TextIndex& index) const;
  void Report(ListChange what, int index) const;
  void Inserted(int index);

  Notify notify_;
  std::vector<Item> items_;  // by slot
  int hole_ = -1;            // slot of the pending hole, -1 for none
  TextIndex byText_;         // lower-cased texts
  TextIndex byAddress_;      // lower-cased addresses
  int selection_ = -1;
  int caret_ = -1;
  std::vector<int> tabStops_;
};

}  // namespace plat
