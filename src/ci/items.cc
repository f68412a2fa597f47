// The items and image checks lintrove-cli keeps, and the links made of them.
#include "ci/items.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "base/bstr.h"
#include "engine/checkrun.h"
#include "engine/listbox.h"
#include "engine/pagecheck.h"
#include "engine/scanner.h"
#include "engine/site.h"
#include "report/messages.h"
#include "report/report.h"
#include "state/globals.h"

namespace {

// Grows the vector so that `index` exists: index 7 on an empty record makes eight items, the first
// seven default ones that stay out of LinksOf until RecordCliItem sets `checked`. An index below 0
// or from nMaxQueue up gives null, which callers must test. A later call may grow the vector and
// move its items, so the pointer must not be kept across calls.
CliItem* ItemAt(CliRecord* record, int index) {
  if (index < 0 || index >= nMaxQueue) return nullptr;
  if (static_cast<size_t>(index) >= record->items.size()) record->items.resize(static_cast<size_t>(index) + 1);
  return &record->items[static_cast<size_t>(index)];
}

CheckFacts Facts(plat::DWORD result, plat::DWORD finalStatus, plat::DWORD lastError, bool partial,
                 bool redirectLoop, bool walled, bool rateLimited, bool soft404) {
  CheckFacts f;
  f.redirectLoop = redirectLoop;
  f.walled = walled;
  f.rateLimited = rateLimited;
  f.soft404 = soft404;
  f.result = static_cast<long>(result);
  f.finalStatus = static_cast<long>(finalStatus);
  f.lastError = lastError;
  // Skipping is carried in the result itself as kResultSkipped; it becomes a flag here because
  // ClassifyCheck takes the two apart.
  f.skipped = result == kResultSkipped;
  f.partial = partial;
  return f;
}

// Why nothing opened, in words, without the line end and the final stop.
std::string Why(plat::DWORD code) {
  char text[kTextCap];
  size_t n = FailureText(code, text, sizeof text);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) --n;
  return std::string(text, n);
}

// Falls back to the "unknown" message when StatusText has no text for the number, since a
// std::string cannot be built from null.
std::string TextOfStatus(plat::DWORD status) {
  const char* text = StatusText(static_cast<int>(status));
  return text ? text : MessageText(kMsgUnknown);
}

// A local file's name as the system names it, in every output.
std::string Shown(const char* address) {
  if (std::strlen(address) >= kUrlCap) return address;  // never a queue text, never a drive path
  char out[kShownCap];
  return ShownAddress(address, out);
}

// "Moved temporarily → redirect chain stopped after 10".
std::string LoopText(plat::DWORD result) {
  // The message is reshaped to read on after the arrow: a leading "> " and the line ends go, and
  // the first letter is lowered. If formatting fails, the text of the status alone is returned.
  char said[kTextCap];
  if (!bstr::Format(said, MessageText(kMsgRedirectChainStopped), kMaxRedirects)) return TextOfStatus(result);
  std::string text = said;
  if (text.rfind("> ", 0) == 0) text.erase(0, 2);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // byte of a UTF-8 sequence can be where char is signed.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return TextOfStatus(result) + " \xE2\x86\x92 " + text;
}

CliPageRef PageRef(int page, const char* reference, const RefPlace& place) {
  CliPageRef r;
  r.page = page;
  r.reference = reference;
  r.line = place.line;
  r.column = place.column;
  r.written = place.written;
  return r;
}

}  // namespace

// Images share the queue's limit: ItemAt refuses indices from nMaxQueue up, and RecordCliImage
// stops keeping images once that many are held.
size_t MaxKeptImages() { return static_cast<size_t>(nMaxQueue); }

// First half of recording a check; RecordCliOutcome with the same index must follow. When links
// are not kept, nothing is counted yet, because the kind also depends on the outcome. Only one
// result can be pending, so a second call before the outcome replaces the first, which is then
// never counted.
void RecordCliItem(CliRecord* record, int index, const char* url, const char* text, plat::DWORD result) {
  if (!record->keepLinks) {
    record->pendingIndex = index;
    record->pendingResult = result;
    return;
  }
  CliItem* item = ItemAt(record, index);
  if (item == nullptr) return;
  item->checked = true;
  item->url = Shown(url);
  item->result = result;
  item->address = Shown(text);
}

void RecordCliOutcome(CliRecord* record, int index, const CheckOutcome& outcome) {
  if (!record->keepLinks) {
    if (index != record->pendingIndex) return;
    const plat::DWORD result = record->pendingResult;
    // Clearing the index makes a repeated outcome for the same item fail the test above, so an
    // item is counted once.
    record->pendingIndex = -1;
    LinkKind kind = ClassifyCheck(Facts(result, outcome.finalStatus, outcome.lastError, outcome.partial,
                                        outcome.redirectLoop, outcome.walled, outcome.rateLimited, outcome.soft404));
    // As the run's policy takes a kept link: with "Exclude error 302" an item
    // that answered 302 is a redirect, whatever its target answered.
    if (result == 302 && bEx302 && KindIsFailure(kind)) kind = LinkKind::kRedirect;
    ++record->countedByKind[static_cast<int>(kind)];
    return;
  }
  CliItem* item = ItemAt(record, index);
  if (item == nullptr) return;
  item->finalStatus = outcome.finalStatus;
  item->lastError = outcome.lastError;
  item->partial = outcome.partial;
  item->redirectLoop = outcome.redirectLoop;
  item->walled = outcome.walled;
  item->rateLimited = outcome.rateLimited;
  item->soft404 = outcome.soft404;
  // `rule` may be null when no rule applied, and assigning null to a string is undefined.
  item->rule = outcome.rule != nullptr ? outcome.rule : "";
  item->opened = Shown(outcome.opened);
}

// Stores only where the reference stands and leaves `checked` alone, so an item that was queued
// but never checked gives no link.
void RecordCliQueued(CliRecord* record, int index, const RefPlace& place) {
  if (!record->keepLinks) return;
  CliItem* item = ItemAt(record, index);
  if (item == nullptr) return;
  item->line = place.line;
  item->column = place.column;
  item->written = place.written;
}

void RecordCliImage(CliRecord* record, int page, const char* url, const CheckOutcome& outcome,
                    const RefPlace& place) {
  // The fields that KindOfImage reads are filled first, because both counting paths below classify
  // the image without keeping it. The address and place are copied only for an image that is kept.
  CliImage image;
  image.page = page;
  image.result = outcome.result;
  image.finalStatus = outcome.finalStatus;
  image.lastError = outcome.lastError;
  image.redirectLoop = outcome.redirectLoop;
  image.walled = outcome.walled;
  image.rateLimited = outcome.rateLimited;
  if (!record->keepLinks) {
    ++record->countedByKind[static_cast<int>(KindOfImage(image))];
    return;
  }
  if (record->images.size() >= MaxKeptImages()) {
    // Past the limit an image still counts, by kind, in counters separate from countedByKind.
    ++record->imagesNotKept;
    ++record->notKeptByKind[static_cast<int>(KindOfImage(image))];
    return;
  }
  image.url = Shown(url);
  image.line = place.line;
  image.column = place.column;
  image.written = place.written;
  record->images.push_back(std::move(image));
}

void RecordCliFragment(CliRecord* record, int page, int target, const char* fragment, const RefPlace& place) {
  if (!record->keepLinks) {
    ++record->countedByKind[static_cast<int>(LinkKind::kFragment)];
    return;
  }
  // `target` is the item index of the page that lacks the anchor, `page` that of the page holding
  // the reference. The fragment is expected without '#', which LinksOf puts in when it builds the
  // address.
  CliFragment f;
  f.page = page;
  f.target = target;
  f.fragment = fragment;
  f.line = place.line;
  f.column = place.column;
  f.written = place.written;
  record->fragments.push_back(std::move(f));
}

void RecordCliAboveRoot(CliRecord* record, int page, const char* reference, const RefPlace& place) {
  if (!record->keepLinks) {
    ++record->countedByKind[static_cast<int>(LinkKind::kBroken)];
    return;
  }
  record->aboveRoots.push_back(PageRef(page, reference, place));
}

void RecordCliTooLong(CliRecord* record, int page, const char* shown, const RefPlace& place) {
  if (!record->keepLinks) {
    // Counted apart from countedByKind: such a reference fails the run whatever the policy says,
    // which a count under kBroken could not tell.
    ++record->tooLongNotKept;
    return;
  }
  record->tooLongs.push_back(PageRef(page, shown, place));
}

LinkKind KindOfItem(const CliItem& item) {
  return ClassifyCheck(Facts(item.result, item.finalStatus, item.lastError, item.partial, item.redirectLoop,
                             item.walled, item.rateLimited, item.soft404));
}

// Partial reading and "not found" pages concern pages only, so both flags are passed as false for
// an image.
LinkKind KindOfImage(const CliImage& image) {
  return ClassifyCheck(Facts(image.result, image.finalStatus, image.lastError, false, image.redirectLoop,
                             image.walled, image.rateLimited, false));
}

std::string StatusTextOf(plat::DWORD result, plat::DWORD finalStatus, plat::DWORD lastError, LinkKind kind) {
  if (kind == LinkKind::kSkipped || result == 200) return "";
  // With result 0 there is no status to name, so the error code gives the whole text, or nothing
  // when it is 0 too.
  if (result == 0) return lastError != 0 ? Why(lastError) : "";
  std::string text = TextOfStatus(result);
  if (result != 301 && result != 302 && result != 303 && result != 307 && result != 308) return text;
  // A followed redirect: what became of it.
  constexpr char kThen[] = " \xE2\x86\x92 ";
  if (finalStatus != 0) {
    // A target that answered 2xx adds nothing. A 301 whose target answered 404 gives the text of
    // 301, an arrow, "404" and the text of 404.
    if (finalStatus < 200 || finalStatus > 299) text += kThen + std::to_string(finalStatus) + " " + TextOfStatus(finalStatus);
  } else if (lastError != 0) {
    text += kThen + Why(lastError);
  }
  return text;
}

// Builds one flat list in a fixed order: items, images, references above the root, references too
// long, fragments. The policy is not applied here: `forgiven` stays false in every link.
CliLinks LinksOf(const CliRecord& record, const QueueValues& queue, const std::string& startDirectory) {
  CliLinks out;
  const int n = static_cast<int>(queue.referrers.size());
  std::vector<int> depth(static_cast<size_t>(n > 0 ? n : 0), 0);
  // -1 marks a queue item that has no link because it was never checked; the others get their
  // index in `links`.
  out.ofItem.assign(depth.size(), -1);
  // Gives null for an item that is absent or unchecked. A negative page cast to size_t becomes a
  // huge index and so also ends as null.
  auto kept = [&](size_t index) -> const CliItem* {
    return index < record.items.size() && record.items[index].checked ? &record.items[index] : nullptr;
  };
  // The page a link was found on: its address, where it was read from.
  auto found = [&](CheckedLink* link, const CliItem* from) {
    // Without a kept page the referrer, page and location stay empty, but the link is still
    // listed.
    if (from == nullptr) return;
    link->referrer = from->url;
    if (!from->opened.empty() && from->opened != from->url) link->page = from->opened;
    link->location = LocationOf(link->page.empty() ? link->referrer : link->page, startDirectory);
  };
  for (int i = 0; i < n; ++i) {
    const unsigned referrer = queue.referrers[static_cast<size_t>(i)];
    // Depth is one more than the referrer's, which must stand earlier in the queue to be computed
    // already: item 3 found on start item 0 gets 1, item 5 found on item 3 gets 2. This comes
    // before the test for unchecked items, so that pages below one still get the right depth.
    if (referrer != kStartItem && referrer < static_cast<unsigned>(i)) depth[i] = depth[referrer] + 1;
    const CliItem* item = kept(static_cast<size_t>(i));
    if (item == nullptr) continue;
    CheckedLink link;
    link.address = item->address;
    link.url = item->url;
    if (referrer != kStartItem) found(&link, kept(referrer));
    link.depth = depth[static_cast<size_t>(i)];
    link.result = static_cast<long>(item->result);
    link.finalStatus = static_cast<long>(item->finalStatus);
    link.rule = item->rule;
    link.kind = KindOfItem(*item);
    link.statusText = StatusTextOf(item->result, item->finalStatus, item->lastError, link.kind);
    if (link.kind == LinkKind::kRedirectLoop) link.statusText = LoopText(item->result);
    link.line = item->line;
    link.column = item->column;
    link.written = item->written;
    out.ofItem[static_cast<size_t>(i)] = static_cast<int>(out.links.size());
    out.links.push_back(std::move(link));
  }
  // The first... indices mark where each group begins, and an empty group begins where the next
  // one does: 10 item links, 4 images and nothing above the root give firstImage 10,
  // firstAboveRoot 14 and firstTooLong 14.
  out.firstImage = out.links.size();
  for (const CliImage& image : record.images) {
    CheckedLink link;
    link.address = image.url;
    link.url = image.url;
    link.image = true;
    found(&link, kept(static_cast<size_t>(image.page)));
    // An image lies one level below its page, or at 1 when the page index is outside the queue.
    link.depth = image.page >= 0 && image.page < n ? depth[static_cast<size_t>(image.page)] + 1 : 1;
    link.result = static_cast<long>(image.result);
    link.finalStatus = static_cast<long>(image.finalStatus);
    link.kind = KindOfImage(image);
    link.statusText = StatusTextOf(image.result, image.finalStatus, image.lastError, link.kind);
    link.line = image.line;
    link.column = image.column;
    link.written = image.written;
    out.links.push_back(std::move(link));
  }
  // A reference that names no item: a broken link of its page.
  auto pageRef = [&](const CliPageRef& a, bool aboveRoot) {
    CheckedLink link;
    link.address = a.reference;
    link.url = a.reference;
    link.aboveRoot = aboveRoot;
    link.tooLong = !aboveRoot;
    found(&link, kept(static_cast<size_t>(a.page)));
    link.depth = a.page >= 0 && a.page < n ? depth[static_cast<size_t>(a.page)] + 1 : 1;
    // Set directly rather than by ClassifyCheck, as nothing was fetched; `result` stays 0.
    link.kind = LinkKind::kBroken;
    link.statusText = MessageText(aboveRoot ? kMsgAboveRootStatus : kMsgTooLongStatus);
    link.line = a.line;
    link.column = a.column;
    link.written = a.written;
    out.links.push_back(std::move(link));
  };
  out.firstAboveRoot = out.links.size();
  for (const CliPageRef& a : record.aboveRoots) pageRef(a, true);
  out.firstTooLong = out.links.size();
  for (const CliPageRef& a : record.tooLongs) pageRef(a, false);
  out.firstFragment = out.links.size();
  for (const CliFragment& f : record.fragments) {
    const CliItem* target = kept(static_cast<size_t>(f.target));
    // The address is built from the target's, so without a checked target the fragment is dropped
    // altogether.
    if (target == nullptr) continue;
    CheckedLink link;
    link.address = target->address + "#" + f.fragment;
    link.url = target->url + "#" + f.fragment;
    link.fragment = f.fragment;
    found(&link, kept(static_cast<size_t>(f.page)));
    link.depth = f.page >= 0 && f.page < n ? depth[static_cast<size_t>(f.page)] + 1 : 1;
    // This is the target page's own result, which can be 200 although the link fails; readers must
    // go by `kind`.
    link.result = static_cast<long>(target->result);
    link.kind = LinkKind::kFragment;
    // Relies on the kind messages following kMsgKindOne in the order of LinkKind, where kFragment
    // is 16.
    link.statusText = MessageText(kMsgKindOne + static_cast<int>(LinkKind::kFragment));
    link.line = f.line;
    link.column = f.column;
    link.written = f.written;
    out.links.push_back(std::move(link));
  }
  return out;
}
