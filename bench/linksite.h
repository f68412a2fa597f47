// A generated site of many distinct addresses, for the million-link
// benchmark and, at a smaller size, the tests of a queue past 65,535 items.
#pragma once

#include <string>
#include <vector>

/// Page i (0 <= i < pages) is "p<i>.htm". It links to pages 2i+1 and 2i+2
/// (a tree that reaches every page, level by level), back to page i-1 (an
/// address known already), to `leaves` files of its own that are no pages
/// ("f<i>_<j>.txt"), and every `brokenEvery`-th address it adds is one that
/// does not exist: a leaf the server answers 404 for and that is not
/// written to disk, or, on a page without leaves, "m<i>.htm".
struct LinkSite {
  int pages = 1000;
  int leaves = 0;
  int brokenEvery = 20;  // 0: nothing broken
};

// The page's HTML.
std::string LinkSitePage(const LinkSite& site, int i);
// Whether the address (relative to the site's root, as "f3_1.txt") names
// something the site holds.
bool LinkSiteHolds(const LinkSite& site, const std::string& name);
// The broken addresses in the order the pages link to them, each with the
// page ("p<i>.htm") it is found on.
std::vector<std::pair<std::string, std::string>> LinkSiteBroken(const LinkSite& site);
// The number of distinct addresses a whole crawl from p0.htm queues.
long long LinkSiteAddresses(const LinkSite& site);
// Writes the pages and the leaves that exist into `dir`; false on a failed
// write.
bool WriteLinkSite(const LinkSite& site, const std::string& dir);
