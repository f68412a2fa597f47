/*
 * Derives a whole site from three numbers. LeafIsBroken and HasMissingPage alone decide what is
 * absent, and the page text, the lookup by name, the list of broken links, the address count and
 * the copy on disk all rest on them, so they agree without any stored state. A change to either
 * rule changes every one of these views.
 */
#include "bench/linksite.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The numbered addresses page i adds beyond the tree: its leaves, or the one
// missing page of a page without leaves. `ordinal` counts them over the site.
bool LeafIsBroken(const LinkSite& site, int i, int j) {
  if (site.brokenEvery <= 0) return false;
  const long long ordinal = static_cast<long long>(i) * site.leaves + j;
  // With 8 leaves and brokenEvery 20, page 2's leaf 3 has ordinal 19, so f2_3.txt is the first
  // broken one. The product is widened first so that large sites don't overflow int.
  return ordinal % site.brokenEvery == site.brokenEvery - 1;
}

bool HasMissingPage(const LinkSite& site, int i) {
  // With brokenEvery 20, page 19 is the first to link to a missing page, m19.htm.
  return site.leaves == 0 && site.brokenEvery > 0 && i % site.brokenEvery == site.brokenEvery - 1;
}

std::string Leaf(int i, int j) { return "f" + std::to_string(i) + "_" + std::to_string(j) + ".txt"; }

// Parses "<prefix><n><suffix>" with n a plain decimal; -1 when it is not.
long Number(const std::string& s, size_t from, size_t to) {
  if (from >= to || to > s.size()) return -1;
  long n = 0;
  for (size_t k = from; k < to; ++k) {
    // A leading zero is refused, so p01.htm is not another name for p1.htm. The limit is tested
    // before the multiplication, which keeps n at 1000000009 or less.
    if (s[k] < '0' || s[k] > '9' || (k == from && s[k] == '0' && to - from > 1) || n > 100000000) return -1;
    n = n * 10 + (s[k] - '0');
  }
  return n;
}

}  // namespace

std::string LinkSitePage(const LinkSite& site, int i) {
  std::string body = "<html><head><title>Page " + std::to_string(i) +
                     "</title></head><body>\n<h1>Generated page</h1>\n<p>Some words about nothing in "
                     "particular.</p>\n<ul>\n";
  auto link = [&body](const std::string& href) { body += "<li><a href=\"" + href + "\">" + href + "</a></li>\n"; };
  for (long target : {2L * i + 1, 2L * i + 2, static_cast<long>(i) - 1}) {
    if (target >= 0 && target < site.pages) link("p" + std::to_string(target) + ".htm");
  }
  for (int j = 0; j < site.leaves; ++j) link(Leaf(i, j));
  if (HasMissingPage(site, i)) link("m" + std::to_string(i) + ".htm");
  body += "</ul>\n</body></html>\n";
  return body;
}

bool LinkSiteHolds(const LinkSite& site, const std::string& name) {
  if (name.size() > 5 && name[0] == 'p' && name.compare(name.size() - 4, 4, ".htm") == 0) {
    const long i = Number(name, 1, name.size() - 4);
    return i >= 0 && i < site.pages;
  }
  if (name.size() > 6 && name[0] == 'f' && name.compare(name.size() - 4, 4, ".txt") == 0) {
    const size_t bar = name.find('_');
    if (bar == std::string::npos) return false;
    const long i = Number(name, 1, bar), j = Number(name, bar + 1, name.size() - 4);
    // The range checks come before the casts, so both numbers fit an int by then.
    return i >= 0 && i < site.pages && j >= 0 && j < site.leaves && !LeafIsBroken(site, static_cast<int>(i), static_cast<int>(j));
  }
  // An "m" name ends up here too, which is what makes those pages missing.
  return false;
}

std::vector<std::pair<std::string, std::string>> LinkSiteBroken(const LinkSite& site) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < site.pages; ++i) {
    const std::string page = "p" + std::to_string(i) + ".htm";
    for (int j = 0; j < site.leaves; ++j) {
      if (LeafIsBroken(site, i, j)) out.emplace_back(Leaf(i, j), page);
    }
    // Comes after the leaves, as in the page's own links, to keep the list in link order.
    if (HasMissingPage(site, i)) out.emplace_back("m" + std::to_string(i) + ".htm", page);
  }
  return out;
}

long long LinkSiteAddresses(const LinkSite& site) {
  // Broken leaves count as well, since they are linked: 1000 pages without leaves at brokenEvery
  // 20 give 1000 + 50.
  long long n = site.pages + static_cast<long long>(site.pages) * site.leaves;
  for (int i = 0; i < site.pages; ++i) n += HasMissingPage(site, i) ? 1 : 0;
  return n;
}

bool WriteLinkSite(const LinkSite& site, const std::string& dir) {
  auto write = [&dir](const std::string& name, const std::string& body) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(body.data(), 1, body.size(), f) == body.size();
    // fclose stands first so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
  };
  for (int i = 0; i < site.pages; ++i) {
    if (!write("p" + std::to_string(i) + ".htm", LinkSitePage(site, i))) return false;
    for (int j = 0; j < site.leaves; ++j) {
      if (!LeafIsBroken(site, i, j) && !write(Leaf(i, j), "leaf\n")) return false;
    }
  }
  return true;
}
