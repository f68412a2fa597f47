// The list box store: edits, searches, the in-place rewrite of an item and
// its change reports, and a long random run checked against a plain vector.
#include "platform/dialog/itemstore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using plat::ItemStore;
using plat::ListChange;

// Drives a list box store through its public calls and compares return values, texts, data words
// and reported changes with expected ones. The fixture's callback appends each report to a vector,
// which the tests compare whole, so a missing, extra or misplaced report fails. Much of the
// checking turns on a delete being held back: an insert at the same index merges with it into one
// change, while another edit releases it first. The random run keeps a second copy of the list,
// built from the reports alone, and compares it just after an add, when no delete is outstanding.
struct Event {
  ListChange what;
  int index;
  // Lets whole event vectors be compared with EXPECT_EQ, by kind and index together.
  bool operator==(const Event&) const = default;
};

// googletest finds this by its name and argument type, so it has to stay in the namespace of
// Event. The table is indexed by the enum's value, so its order must follow the order in which
// ListChange declares its values.
void PrintTo(const Event& e, std::ostream* os) {
  static const char* const kNames[] = {"Added", "Inserted", "Deleted", "Reset", "Changed",
                                       "Selection"};
  *os << kNames[static_cast<int>(e.what)] << "(" << e.index << ")";
}

std::string Lower(std::string s) {
  // Folds by hand rather than through the locale, so bytes above 0x7F pass unchanged, which is the
  // folding the prefix search is expected to use.
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

class ItemStoreTest : public ::testing::Test {
 protected:
  // Appends to whatever the store holds, so a test that loops over cases must call Reset first.
  // Clearing the events afterwards drops the reports of that reset and of these adds, leaving just
  // what the test itself causes.
  void Fill(const std::vector<std::string>& texts) {
    for (const auto& t : texts) store_.Add(t.c_str());
    events_.clear();
  }
  // Goes through Count and Text, so it shows what a caller would read at that moment, even while a
  // delete is still unreported.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (int i = 0; i < store_.Count(); ++i) out.push_back(store_.Text(i));
    return out;
  }

  // Declared ahead of the store because its callback writes here: members are built in order and
  // destroyed in reverse, so the vector exists for the store's whole life.
  std::vector<Event> events_;
  ItemStore store_{[this](ListChange what, int index) { events_.push_back({what, index}); }};
};

TEST_F(ItemStoreTest, EditsKeepOrderDataAndReportEachChange) {
  EXPECT_EQ(store_.Add("a"), 0);
  EXPECT_EQ(store_.Add("b"), 1);
  EXPECT_EQ(store_.Add(nullptr), 2);  // a null text is empty
  EXPECT_TRUE(store_.SetData(1, 0xFFFF0000u));
  EXPECT_EQ(store_.Insert(1, "x"), 1);
  EXPECT_EQ(store_.Insert(-1, "end"), 4);
  // Five items are held here, so 6 lies beyond even the append position. A refused insert leaves
  // the list alone and adds no event.
  EXPECT_EQ(store_.Insert(6, "far"), -1);
  EXPECT_EQ(store_.Insert(-2, "neg"), -1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"a", "x", "b", "", "end"}));
  uint32_t data = 0;
  ASSERT_TRUE(store_.Data(2, &data));
  EXPECT_EQ(data, 0xFFFF0000u);  // moved along with "b"
  EXPECT_EQ(store_.TextLength(4), 3);

  // Delete returns the number of items left, 4 of 5 here, and not the index. The refused Delete(4)
  // that follows does not release the report of this one.
  EXPECT_EQ(store_.Delete(0), 4);
  EXPECT_EQ(store_.Delete(4), -1);
  EXPECT_EQ(store_.Text(4), nullptr);
  EXPECT_EQ(store_.TextLength(-1), -1);
  EXPECT_FALSE(store_.Data(4, &data));
  EXPECT_FALSE(store_.SetData(-1, 1));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"x", "b", "", "end"}));

  store_.Reset();
  EXPECT_EQ(store_.Count(), 0);
  EXPECT_EQ(store_.FindPrefix(-1, ""), -1);
  // The delete of item 0 was still pending when the list was reset, which
  // reports it.
  EXPECT_EQ(events_, (std::vector<Event>{{ListChange::Added, 0},
                                         {ListChange::Added, 1},
                                         {ListChange::Added, 2},
                                         {ListChange::Inserted, 1},
                                         {ListChange::Inserted, 4},
                                         {ListChange::Reset, -1}}));
}

struct FindCase {
  std::vector<std::string> items;
  const char* text;
  int start;
  int want;
};

TEST_F(ItemStoreTest, FindPrefixIsCaseBlindPrefixFromAfterStartWrapping) {
  const std::vector<std::string> abc = {"a1", "b", "A2", "a3"};
  // Each row gives items, text, start and the expected index. The search begins just after start
  // and tries start itself last: from 1 in the four-item list it visits 2, 3, 0, 1, so "B" is
  // found at 1. An empty text is a prefix of any item, so the same start gives 2.
  const FindCase cases[] = {
      {{"page.htm\tOk"}, "Page.HTM", -1, 0},
      {{"a.html"}, "a.htm", -1, 0},
      {{"a.htm"}, "a.html", -1, -1},
      {{}, "x", -1, -1},
      {{}, "", -1, -1},
      {abc, "a", -1, 0},
      {abc, "a", 0, 2},
      {abc, "a", 1, 2},
      {abc, "a", 2, 3},
      {abc, "a", 3, 0},   // wraps to the top
      {abc, "a", 9, 0},   // a start past the end searches the whole list
      {abc, "B", 1, 1},   // only the start item itself matches
      {abc, "", 1, 2},
      {{"ab", "aa", "a"}, "a", -1, 0},  // the first index, not the first in order
      {{"ab", "aa", "a"}, "a", 0, 1},
      {{"\xC9T"}, "\xC9t", -1, 0},  // only ASCII letters fold
      {{"\xC9T"}, "\xE9t", -1, -1},
  };
  // The reset also discards what the previous case left, since Fill does not empty the store.
  for (const auto& c : cases) {
    store_.Reset();
    Fill(c.items);
    EXPECT_EQ(store_.FindPrefix(c.start, c.text), c.want)
        << "'" << c.text << "' from " << c.start << " in " << c.items.size() << " items";
  }
}

TEST_F(ItemStoreTest, FindAddressMatchesTheWholeAddressOnly) {
  const std::vector<std::string> pages = {"page.htm", "page.html\t404"};
  const std::vector<std::string> shared = {"a\t1", "b", "A\t2", "a"};
  // The address is the item's text up to its first tab. Scheme, host and drive letter are compared
  // without case, while path and query keep theirs. The "a\x01" row has a byte that sorts below
  // the tab, so a different address stands ahead of "a\tOk" in byte order and must not hide it.
  const FindCase cases[] = {
      {pages, "page.htm", -1, 0},
      {pages, "page.html", -1, 1},
      {pages, "PAGE.HTML", -1, -1},  // a path is compared as a server does, case kept
      {{"Page.html"}, "page.html", -1, -1},
      {{"HTTP://Example.ORG/Dir/a.htm\tOk"}, "http://example.org/Dir/a.htm", -1, 0},
      {{"http://example.org/Dir/a.htm"}, "http://example.org/dir/a.htm", -1, -1},
      {{"https://Host?Q=1"}, "https://host?Q=1", -1, 0},
      {{"https://host?Q=1"}, "https://host?q=1", -1, -1},
      {{"z:\\Site\\a.htm"}, "Z:\\Site\\a.htm", -1, 0},
      {{"Z:\\Site\\a.htm"}, "Z:\\site\\a.htm", -1, -1},
      {pages, "page.ht", -1, -1},
      {{"page.htm\tOk"}, "page.htm", -1, 0},
      {{"page.html\tOk"}, "page.htm", -1, -1},
      {{"a\tOk"}, "a\tOk", -1, -1},  // addresses hold no tab
      {{"a\x01", "a\tOk"}, "a", -1, 1},
      {shared, "a", -1, 0},
      {shared, "a", 0, 3},
      {shared, "A", 0, 2},
      {shared, "a", 3, 0},
      {{"", "\tSkipped"}, "", 0, 1},
      {{}, "", -1, -1},
  };
  for (const auto& c : cases) {
    store_.Reset();
    Fill(c.items);
    EXPECT_EQ(store_.FindAddress(c.start, c.text), c.want)
        << "'" << c.text << "' from " << c.start << " in " << c.items.size() << " items";
  }
}

TEST_F(ItemStoreTest, AnnotationRewritesInPlaceAsOneChange) {
  std::vector<std::string> texts;
  for (int i = 0; i < 9; ++i) texts.push_back("item" + std::to_string(i));
  Fill(texts);
  // The index goes in the upper half of the word, leaving bit 0 free for the mark set below: item
  // 5 goes from 0x50000 to 0x50001.
  for (int i = 0; i < 9; ++i) store_.SetData(i, static_cast<uint32_t>(i) << 16);

  // What the check run does to item 5.
  std::string text = store_.Text(5);
  // Text and data are both fetched before the delete, because afterwards index 5 names item6 until
  // the insert puts the entry back.
  uint32_t data = 0;
  ASSERT_TRUE(store_.Data(5, &data));
  EXPECT_EQ(store_.Delete(5), 8);
  // Nothing is reported yet. The delete waits to see whether an insert at the same index follows.
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(store_.Insert(5, (text + "\tOk").c_str()), 5);
  EXPECT_TRUE(store_.SetData(5, data | 1));

  texts[5] += "\tOk";
  EXPECT_EQ(Texts(), texts);
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(store_.Data(i, &data));
    EXPECT_EQ(data, (static_cast<uint32_t>(i) << 16) | (i == 5 ? 1u : 0u)) << i;
  }
  // The delete and insert arrive as a single Changed, and SetData adds no report of its own.
  EXPECT_EQ(events_, (std::vector<Event>{{ListChange::Changed, 5}}));
  // The appended tab ends the address, so the item is still found by its old one. The neighbour
  // item6 is looked up as well, to show that its index did not shift.
  EXPECT_EQ(store_.FindAddress(-1, "item5"), 5);
  EXPECT_EQ(store_.FindPrefix(-1, "item5\tok"), 5);
  EXPECT_EQ(store_.FindAddress(-1, "item6"), 6);
}

TEST_F(ItemStoreTest, PendingDeleteIsReportedWhenAnythingElseChanges) {
  struct Case {
    const char* name;
    int deleted;
    // A plain function pointer suffices because the lambdas capture nothing and take the store as
    // an argument.
    void (*then)(ItemStore&);
    std::vector<std::string> want;
    std::vector<Event> events;
  };
  // Indexes in the second step count the list without the deleted item: after "c" goes, Insert(3)
  // lands before "e". Add does not merge with a held delete even when it fills the same place, as
  // "last, then add" shows with Deleted 4 and Added 4. In "delete again" the second delete is
  // itself still held, so one event is expected.
  const Case cases[] = {
      {"add", 2, [](ItemStore& s) { s.Add("z"); }, {"a", "b", "d", "e", "z"},
       {{ListChange::Deleted, 2}, {ListChange::Added, 4}}},
      {"insert elsewhere", 2, [](ItemStore& s) { s.Insert(3, "z"); }, {"a", "b", "d", "z", "e"},
       {{ListChange::Deleted, 2}, {ListChange::Inserted, 3}}},
      {"delete again", 2, [](ItemStore& s) { s.Delete(0); }, {"b", "d", "e"},
       {{ListChange::Deleted, 2}}},
      {"last, then add", 4, [](ItemStore& s) { s.Add("z"); }, {"a", "b", "c", "d", "z"},
       {{ListChange::Deleted, 4}, {ListChange::Added, 4}}},
      {"reset", 2, [](ItemStore& s) { s.Reset(); }, {}, {{ListChange::Reset, -1}}},
  };
  for (const auto& c : cases) {
    store_.Reset();
    Fill({"a", "b", "c", "d", "e"});
    store_.Delete(c.deleted);
    c.then(store_);
    EXPECT_EQ(Texts(), c.want) << c.name;
    EXPECT_EQ(events_, c.events) << c.name;
  }
}

TEST_F(ItemStoreTest, ReadsWhileADeleteIsPendingSeeTheListWithoutTheItem) {
  Fill({"a", "b", "c", "d"});
  for (int i = 0; i < 4; ++i) store_.SetData(i, 10u + static_cast<uint32_t>(i));
  store_.Delete(1);
  EXPECT_EQ(store_.Count(), 3);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"a", "c", "d"}));
  uint32_t data = 0;
  // Index 1 now names "c", which was given 12, so data must shift together with the text.
  ASSERT_TRUE(store_.Data(1, &data));
  EXPECT_EQ(data, 12u);
  EXPECT_EQ(store_.FindAddress(-1, "c"), 1);
  EXPECT_EQ(store_.FindPrefix(-1, "b"), -1);
  EXPECT_EQ(store_.FindPrefix(0, "d"), 2);
  EXPECT_EQ(store_.FindPrefix(1, "a"), 0);
}

TEST_F(ItemStoreTest, SelectionAndCaretFollowTheirItem) {
  Fill({"a", "b", "c", "d", "e"});
  EXPECT_FALSE(store_.SetSelection(5));
  EXPECT_FALSE(store_.SetCaret(-1));
  EXPECT_TRUE(store_.SetSelection(3));
  EXPECT_TRUE(store_.SetCaret(4));
  store_.Insert(0, "new");  // d is now 4, e is 5
  EXPECT_EQ(store_.Selection(), 4);
  EXPECT_EQ(store_.Caret(), 5);
  store_.Delete(1);  // a: d is 3 again
  EXPECT_EQ(store_.Selection(), 3);
  // The caret stood on "e" at 4 and moves down to 3, whereas the selection was on the deleted item
  // itself and becomes -1.
  store_.Delete(3);  // d itself
  EXPECT_EQ(store_.Selection(), -1);
  EXPECT_EQ(store_.Caret(), 3);
  EXPECT_TRUE(store_.SetSelection(-1));
  // The delete of "d" is absent because a selection change does not release a held delete.
  EXPECT_EQ(events_, (std::vector<Event>{{ListChange::Selection, 3},
                                         {ListChange::Selection, 4},
                                         {ListChange::Inserted, 0},
                                         {ListChange::Deleted, 1},
                                         {ListChange::Selection, -1}}));
}

// A list kept the plain way, searched item by item.
struct Reference {
  std::vector<std::string> texts;
  std::vector<uint32_t> data;
  int selection = -1;

  // Visits the items from the one after start round to start itself: with n = 4 and start = 2 the
  // order is 3, 0, 1, 2. A start outside the list becomes -1, which gives 0 to n - 1. With no
  // items the loop body, and so the modulo by n, is not reached.
  int Find(int start, const std::string& text, bool prefix) const {
    int n = static_cast<int>(texts.size());
    int from = start >= 0 && start < n ? start : -1;
    std::string want = Lower(text);
    for (int k = 1; k <= n; ++k) {
      int i = (from + k) % n;
      std::string t = Lower(texts[i]);
      // An address keeps its case (these texts hold no scheme or drive).
      bool match = prefix ? t.compare(0, want.size(), want) == 0 && t.size() >= want.size()
                          : texts[i].substr(0, texts[i].find('\t')) == text;
      if (match) return i;
    }
    return -1;
  }
};

TEST(ItemStoreRandomTest, AgreesWithAPlainListOverAMixedRun) {
  // The fixed seed and the plain modulo repeat the same run each time, so a step number from a
  // failure can be reached again.
  std::mt19937 rng(20240611);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto randomText = [&](int maxLen) {
    // So few characters make duplicates, shared prefixes and case pairs frequent, and the tab
    // splits some texts into address and note.
    static const char kChars[] = {'a', 'A', 'b', '/', '\t'};
    std::string s;
    for (int n = pick(maxLen + 1); n > 0; --n) s += kChars[pick(5)];
    return s;
  };

  Reference ref;
  // What a backend would show, kept up to date from the change reports only.
  std::vector<std::string> mirror;
  // The callback reads texts through this pointer, so it must be set before the first edit.
  ItemStore* storeForMirror = nullptr;
  ItemStore store([&](ListChange what, int i) {
    switch (what) {
      case ListChange::Added:
      case ListChange::Inserted:
        // Relies on the store already holding the new text at i when it reports. A held delete
        // must be reported before this, or the mirror's positions would be one off.
        mirror.insert(mirror.begin() + i, storeForMirror->Text(i));
        break;
      case ListChange::Deleted:
        mirror.erase(mirror.begin() + i);
        break;
      case ListChange::Changed:
        mirror[i] = storeForMirror->Text(i);
        break;
      case ListChange::Reset:
        mirror.clear();
        break;
      case ListChange::Selection:
        break;
    }
  });
  storeForMirror = &store;

  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    int n = static_cast<int>(ref.texts.size());
    int op = pick(100);
    int index = pick(n + 2) - 1;  // -1 .. n, one past the end included
    // The ranges weight the operations: adds take 30 in 100, searches 29, and a reset about 1 in
    // 400, so the list has time to grow. On an empty list, values 30 to 49 fall through to the
    // plain insert.
    if (op < 30) {
      std::string t = randomText(4);
      ASSERT_EQ(store.Add(t.c_str()), n);
      ref.texts.push_back(t);
      ref.data.push_back(0);
    } else if (op < 50 && n > 0) {  // annotate an item in place
      int i = pick(n);
      std::string t = store.Text(i);
      uint32_t d = 0;
      ASSERT_TRUE(store.Data(i, &d));
      ASSERT_EQ(store.Delete(i), n - 1);
      t += "\t" + std::to_string(step);
      ASSERT_EQ(store.Insert(i, t.c_str()), i);
      ASSERT_TRUE(store.SetData(i, d | 1));
      ref.texts[i] = t;
      ref.data[i] = d | 1;
      // The delete half of the rewrite drops the selection, and the insert does not bring it back.
      if (ref.selection == i) ref.selection = -1;
    } else if (op < 55) {
      std::string t = randomText(3);
      int want = index == -1 ? n : index;
      ASSERT_EQ(store.Insert(index, t.c_str()), want);
      ref.texts.insert(ref.texts.begin() + want, t);
      ref.data.insert(ref.data.begin() + want, 0);
      // An item at the insert position moves up too, hence >=. With no selection, -1 stays put
      // because want is at least 0.
      if (ref.selection >= want) ++ref.selection;
    } else if (op < 61) {
      bool valid = index >= 0 && index < n;
      ASSERT_EQ(store.Delete(index), valid ? n - 1 : -1);
      if (valid) {
        ref.texts.erase(ref.texts.begin() + index);
        ref.data.erase(ref.data.begin() + index);
        if (ref.selection == index) {
          ref.selection = -1;
        } else if (ref.selection > index) {
          --ref.selection;
        }
      }
    } else if (op < 66) {
      uint32_t d = static_cast<uint32_t>(rng());
      bool valid = index >= 0 && index < n;
      ASSERT_EQ(store.SetData(index, d), valid);
      if (valid) ref.data[index] = d;
    } else if (op < 80) {
      std::string t = randomText(3);
      ASSERT_EQ(store.FindPrefix(index, t.c_str()), ref.Find(index, t, true)) << "'" << t << "'";
    } else if (op < 95) {
      std::string t = randomText(2);
      ASSERT_EQ(store.FindAddress(index, t.c_str()), ref.Find(index, t, false)) << "'" << t << "'";
    } else if (op < 99) {
      bool valid = index < n;  // -1 included
      ASSERT_EQ(store.SetSelection(index), valid);
      if (valid) ref.selection = index;
    } else if (pick(4) == 0) {
      store.Reset();
      ref = Reference{};
    }

    // Count and selection must agree after every step, even with a delete held. The mirror may
    // still show the deleted item then, so it is compared further down, after an add.
    ASSERT_EQ(store.Count(), static_cast<int>(ref.texts.size()));
    ASSERT_EQ(store.Selection(), ref.selection);
    if (step % 97 == 0) {  // a full comparison; the add closes any pending delete
      std::string t = randomText(4);
      store.Add(t.c_str());
      ref.texts.push_back(t);
      ref.data.push_back(0);
      ASSERT_EQ(mirror, ref.texts);
      for (int i = 0; i < store.Count(); ++i) {
        ASSERT_STREQ(store.Text(i), ref.texts[i].c_str()) << i;
        uint32_t d = 0;
        ASSERT_TRUE(store.Data(i, &d));
        ASSERT_EQ(d, ref.data[i]) << i;
      }
    }
  }
}

}  // namespace
