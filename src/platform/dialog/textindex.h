// An ordered index of (key, position) pairs that answers "the first position
// whose key begins with / equals this text" in logarithmic time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

/// The lookup side of a list box: every item is entered once per index under
/// its (already lower-cased) key and its position in the list. Entries are
/// kept in a treap ordered by (key, position); each node also holds the
/// smallest and largest position of its subtree, so the smallest position in
/// a range of keys is read off O(log n) nodes instead of walking the range.
class TextIndex {
 public:
  enum class Match {
    Prefix,  // keys that begin with the text
    Exact,   // keys equal to the text
  };

  // REQUIRES: (key, pos) is not in the index yet.
  void Add(std::string key, int pos);
  // Removes the entry (key, pos); no effect when it is not there.
  void Remove(const std::string& key, int pos);
  // The smallest position greater than `after` among the entries whose key
  // matches `text`, or -1 when there is none. After -1 (the whole index) and
  // for Exact this costs O(log n); Prefix with after >= 0 may visit the
  // matching entries whose positions straddle `after`.
  int Find(std::string_view text, Match match, int after) const;
  // Adds `delta` to every position >= `from`. O(n).
  // REQUIRES: positions stay distinct and keep their order (delta +1, or -1
  // when position from-1 holds no entry).
  void Shift(int from, int delta);
  void Clear();
  size_t size() const { return count_; }

 private:
  struct Node {
    std::string key;
    int pos;
    uint32_t prio;
    int left, right;  // node numbers, -1 for none
    int lo, hi;       // smallest and largest position in the subtree
  };
  struct Query;

  bool Less(const Node& n, const std::string& key, int pos) const;
  void Pull(int t);
  void Split(int t, const std::string& key, int pos, int* l, int* r);
  int Merge(int a, int b);
  int Search(const Query& q, int t, bool loIn, bool hiIn) const;
  int MinAfter(int t, int after) const;

  std::vector<Node> nodes_;
  std::vector<int> free_;
  int root_ = -1;
  size_t count_ = 0;
  uint32_t seed_ = 0x9e3779b9u;
};

}  // namespace plat
