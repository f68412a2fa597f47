// #fragments: the anchors of the run's pages, kept as hashes, and the
// references whose fragment names one, judged once the run has checked
// everything. The scanner hands both over; the run's end judges them.
#pragma once

#include <cstddef>
#include <cstdint>

struct RefPlace;

// The most anchors a run keeps (each as a hash of its page and its name):
// past it no more are kept, and fragments to pages whose anchors were not
// all kept are not judged.
constexpr size_t kMaxAnchors = 4000000;
// The limit of the current run: kMaxAnchors unless a test lowers it.
extern size_t nAnchorLimit;
// The most references with a fragment a run keeps to judge (each distinct
// page, target and fragment once); past it later ones are not judged.
constexpr size_t kMaxFragmentRefs = 1000000;

// Set once the anchor store is full in the current run.
extern int bAnchorsFull;

// A page is scanned: `index` is its queue index, `url` its address as
// checked. Its anchors follow, then the end of its scan.
void AnchorsBeginPage(int index, const char* url);
// An anchor of the page (an id=, or an a tag's name=), as the page writes
// it after character references. False when the store became full with it:
// the caller says so once.
bool AnchorFound(const char* name, size_t len);
// The page's scan has ended; `whole` when it was read to its end, so a
// fragment that names none of its anchors is wrong.
void AnchorsEndPage(bool whole);

// A reference on page `referrer` to the item `target` (both queue indices)
// with `fragment` as written after its '#' (character references decoded):
// judged at the end of the run. The empty fragment, "top" and text
// directives always pass.
void FragmentFound(int target, int referrer, const char* fragment, const RefPlace& place);

// Called at the end of the run for each fragment that names no anchor of
// its page, in the order of the referring pages, with where the reference
// stands.
extern void (*pfnFragmentMissing)(int referrer, int target, const char* fragment, const RefPlace& place);

// The run's end: each reference whose target page was read whole and holds
// no anchor of its fragment (after %-decoding, compared exactly) gets a line
// under its referring page's banner, and the hook. Returns how many.
unsigned JudgeFragments();

// Everything forgotten: a new run keeps none.
void ResetFragmentState();
