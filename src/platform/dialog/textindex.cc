// The list box's search index: a treap of (key, position) with subtree
// position bounds.
#include "platform/dialog/textindex.h"

#include <utility>

namespace plat {

namespace {

// The smaller of two positions where -1 stands for "none".
int Smaller(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

/// One lookup: where a key lies relative to the keys that match.
struct TextIndex::Query {
  std::string_view text;
  Match match;
  int after;

  // -1: the key sorts before every matching key; 0: it matches; +1: after.
  // The matching keys form one run in key order, for both kinds of match.
  int Where(const std::string& key) const {
    if (match == Match::Prefix) {
      if (key.size() >= text.size() && std::string_view(key).substr(0, text.size()) == text) {
        return 0;
      }
    }
    int c = std::string_view(key).compare(text);
    return c < 0 ? -1 : (c == 0 ? 0 : 1);
  }
};

bool TextIndex::Less(const Node& n, const std::string& key, int pos) const {
  int c = n.key.compare(key);
  return c < 0 || (c == 0 && n.pos < pos);
}

void TextIndex::Pull(int t) {
  Node& n = nodes_[t];
  n.lo = n.hi = n.pos;
  if (n.left >= 0) {
    n.lo = nodes_[n.left].lo < n.lo ? nodes_[n.left].lo : n.lo;
    n.hi = nodes_[n.left].hi > n.hi ? nodes_[n.left].hi : n.hi;
  }
  if (n.right >= 0) {
    n.lo = nodes_[n.right].lo < n.lo ? nodes_[n.right].lo : n.lo;
    n.hi = nodes_[n.right].hi > n.hi ? nodes_[n.right].hi : n.hi;
  }
}

// Splits subtree t into the entries before (key, pos) and the others.
void TextIndex::Split(int t, const std::string& key, int pos, int* l, int* r) {
  if (t < 0) {
    *l = *r = -1;
    return;
  }
  Node& n = nodes_[t];
  if (Less(n, key, pos)) {
    Split(n.right, key, pos, &n.right, r);
    *l = t;
  } else {
    Split(n.left, key, pos, l, &n.left);
    *r = t;
  }
  Pull(t);
}

// REQUIRES: every entry of a sorts before every entry of b.
int TextIndex::Merge(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  if (nodes_[a].prio > nodes_[b].prio) {
    int m = Merge(nodes_[a].right, b);
    nodes_[a].right = m;
    Pull(a);
    return a;
  }
  int m = Merge(a, nodes_[b].left);
  nodes_[b].left = m;
  Pull(b);
  return b;
}

void TextIndex::Add(std::string key, int pos) {
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  int t;
  if (!free_.empty()) {
    t = free_.back();
    free_.pop_back();
  } else {
    t = static_cast<int>(nodes_.size());
    nodes_.emplace_back();
  }
  nodes_[t] = Node{std::move(key), pos, seed_, -1, -1, pos, pos};
  int l, r;
  Split(root_, nodes_[t].key, pos, &l, &r);
  root_ = Merge(Merge(l, t), r);
  ++count_;
}

void TextIndex::Remove(const std::string& key, int pos) {
  int l, mid, r;
  Split(root_, key, pos, &l, &r);
  Split(r, key, pos + 1, &mid, &r);
  if (mid >= 0) {  // (key, pos) is unique: mid is that one node
    std::string().swap(nodes_[mid].key);
    free_.push_back(mid);
    --count_;
  }
  root_ = Merge(l, r);
}

// The smallest position after `after` in subtree t, whose keys all match.
int TextIndex::MinAfter(int t, int after) const {
  if (t < 0) return -1;
  const Node& n = nodes_[t];
  if (n.hi <= after) return -1;
  if (n.lo > after) return n.lo;
  int best = n.pos > after ? n.pos : -1;
  best = Smaller(best, MinAfter(n.left, after));
  return Smaller(best, MinAfter(n.right, after));
}

// loIn / hiIn: every key of subtree t is known not to sort before / after the
// matching run, so a subtree known on both sides matches as a whole.
int TextIndex::Search(const Query& q, int t, bool loIn, bool hiIn) const {
  if (t < 0) return -1;
  if (loIn && hiIn) return MinAfter(t, q.after);
  const Node& n = nodes_[t];
  int w = q.Where(n.key);
  if (w < 0) return Search(q, n.right, loIn, hiIn);
  if (w > 0) return Search(q, n.left, loIn, hiIn);
  int best = n.pos > q.after ? n.pos : -1;
  best = Smaller(best, Search(q, n.left, loIn, true));
  return Smaller(best, Search(q, n.right, true, hiIn));
}

int TextIndex::Find(std::string_view text, Match match, int after) const {
  Query q{text, match, after};
  return Search(q, root_, false, false);
}

void TextIndex::Shift(int from, int delta) {
  // The shift keeps positions in order, so a subtree's bounds move with it.
  auto move = [from, delta](int& p) {
    if (p >= from) p += delta;
  };
  for (Node& n : nodes_) {
    move(n.pos);
    move(n.lo);
    move(n.hi);
  }
}

void TextIndex::Clear() {
  nodes_.clear();
  free_.clear();
  root_ = -1;
  count_ = 0;
}

}  // namespace plat
