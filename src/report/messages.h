// The message texts of the program in English and French. An entry's French
// text has the identifier plus 1000.
#pragma once

// Loads message `id` in the current language (bFrench) into szString and
// returns szString; an identifier without an entry gives the empty text.
const char* LoadSt(int id);

// Looks up message `id` exactly (no language offset); nullptr when missing.
const char* FindMessage(int id);

// The text of message `id` in the current language, without copying (for
// texts longer than szString); the empty text when there is none.
const char* MessageText(int id);

// Identifiers of the program's own texts beyond the report and dialog ones.
enum MessageId {
  kMsgLinkIn = 1,
  kMsgErrorPrefix = 2,
  kMsgLinkTo = 3,
  kMsgPageSize = 4,
  kMsgTotalSize = 5,
  kMsgReportHeader = 6,
  kMsgSuspend = 7,
  kMsgSkipped = 8,
  kMsgUnknown = 99,
  kMsgStart = 10,          // the Start button's caption as the template gives it
  kMsgNoLogFile = 11,      // "Unable to create LOG file"
  kMsgBaseTooLong = 12,    // a base address that does not fit
  // Command-line tool (20..49).
  kMsgCliUsage = 20,
  kMsgCliSummary = 21,
  kMsgCliProgress = 22,
  kMsgCliBadOption = 23,
  kMsgCliNoAddress = 24,
  kMsgCliNoRun = 25,
  kMsgCliInterrupted = 26,
  kMsgCliPasswordPrompt = 27,
  kMsgCliReport = 28,
  kMsgCliJsonFailed = 29,
  kMsgCliMissingArgument = 30,
  kMsgCliBadNumber = 31,
  kMsgCliNoSettings = 32,
  kMsgCliExtraAddress = 33,
  kMsgCliInterruptedAtPrompt = 34,
  kMsgCliUsageEnd = 35,        // the help text after the run options' lines
  kMsgCliSaveReadOnly = 36,    // --save with read-only settings
  // What a run could not check (40..49).
  kMsgNotScannedPast = 40,       // report: a remote page read up to the scan limit
  kMsgTooLong = 41,              // report: a reference too long to check
  kMsgQueueFull = 42,            // report: the first link the full queue refused
  kMsgCliPartlyScanned = 43,     // summary: one page read only in part
  kMsgCliPartlyScannedN = 44,    // summary: several
  kMsgCliTooLong = 45,           // summary: one reference too long
  kMsgCliTooLongN = 46,          // summary: several
  kMsgTooLongStatus = 2145,      // the CI outputs' status text of such a reference
  kMsgCliQueueFull = 47,         // summary: the queue was full
  kMsgProgressQueueFull = 48,    // progress text once the queue is full
  // The run options' lines of the help text (80..89).
  kMsgHelpLocalLinks = 80,
  kMsgHelpExternalLinks = 81,
  kMsgHelpImageSizes = 82,
  kMsgHelpExclude302 = 83,
  kMsgHelpEverything = 84,
  kMsgHelpBypassLocalCache = 85,
  kMsgHelpBypassProxyCache = 86,
  kMsgHelpWriteLocalCache = 87,
  kMsgHelpConnections = 88,
  kMsgHelpStrict = 59,
  kMsgHelpSoft404 = 60,
  kMsgHelpAccept = 61,
  kMsgHelpWarn = 62,
  kMsgHelpExclude = 63,
  kMsgHelpInclude = 64,
  kMsgHelpRemap = 65,
  kMsgHelpHeader = 66,
  kMsgHelpRules = 67,
  kMsgCliBadRule = 68,       // an option's value refused before the run: the option, why
  kMsgHelpMaxQueue = 2111,  // lintrove-cli's help line of --max-queue
  kMsgHelpMerge = 2110,     // the help's paragraph on lintrove-cli merge
  kMsgHelpShards = 2112,    // the help's lines of --start-list and --shard
  kMsgCliBadShard = 2113,   // option, value
  kMsgCliShardNoList = 2114,
  kMsgCliListAndAddress = 2115,  // the address given beside --start-list
  kMsgMergeNoInput = 2116,
  kMsgMergeUnusable = 2117,  // file, why
  kMsgMergeNotWhole = 2118,  // the last shard's number, what is wrong
  kMsgMergeSummary = 2119,   // counts, "; " and the baseline's counts or "", "", the number of shards
  kMsgWaitingForHost = 89,   // progress: waiting seconds, host (a Retry-After)
  // The site of a local run (92..98).
  kMsgCliBadValue = 92,       // an option's value that cannot be used: option, value
  kMsgHelpRootDir = 93,
  kMsgHelpSiteUrl = 94,
  kMsgHelpCleanUrls = 95,
  kMsgAboveRoot = 96,         // report: a root reference that climbs above the site's root
  kMsgCliAboveRoot = 97,      // summary: one such reference
  kMsgCliAboveRootN = 98,     // summary: several
  kMsgAboveRootStatus = 2140,  // the CI outputs' status text of such a reference
  kMsgRedirectChainStopped = 90,  // report: a redirect not followed, the chain's length
  kMsgSoft404 = 91,               // report: a 200 page that is its host's "not found" answer
  // Desktop window (70..79).
  kMsgReportNotShown = 70,   // no viewer and no editor could show the report (its full path)
  kMsgMailNotStarted = 71,   // no mail program for the author's address
  kMsgAddressTooLong = 72,   // an address longer than the 249 characters a check holds
  kMsgCopyAddress = 73,      // the queue's context menu
  kMsgOpenAddress = 74,
  kMsgOpenFoundOn = 75,
  kMsgCopyFailures = 76,
  kMsgFoundOn = 77,          // a row's tooltip: the page it was found on
  kMsgNotChecked = 78,       // a row's tooltip: an item still waiting
  kMsgNotOpened = 79,        // no program could open a row's address
  // The desktop window's results view (2300..2329).
  kMsgColumnAddress = 2300,  // the list's column headers
  kMsgColumnResult = 2301,
  kMsgColumnKind = 2302,
  kMsgColumnFoundOn = 2303,
  kMsgShowLabel = 2304,      // the filter's label
  kMsgFindLabel = 2305,      // the find box's label
  kMsgExport = 2306,         // the Export button
  kMsgShowAll = 2307,        // the filter's entries
  kMsgShowFailures = 2308,
  kMsgShowRedirects = 2309,
  kMsgShowKind = 2310,       // a kind's word for several
  kMsgPreviousFailureTip = 2311,
  kMsgNextFailureTip = 2312,
  kMsgQueueOrder = 2313,     // the context menu
  kMsgOpenReport = 2314,
  kMsgExportTitle = 2315,    // the Save dialog
  kMsgCsvFile = 2316,
  kMsgExportFailed = 2317,   // file, reason
  kMsgHtmlDocument = 2318,   // the Open dialog's filter
  kMsgNextFailure = 2321,    // the context menu, with the key
  kMsgPreviousFailure = 2322,
  kMsgSortBy = 2323,         // the context menu's submenu of columns
  // Failures that lose nothing without saying so (50..69).
  kMsgReportCut = 50,            // a report write failed: name, reason
  kMsgCliNoReport = 51,          // the report could not be created: name, reason
  kMsgSettingsUnusable = 52,     // settings file, reason
  kMsgPasswordUnreadable = 53,   // reason
  kMsgKeyOpenToOthers = 54,      // key file
  kMsgKeyUnusable = 55,          // key file
  kMsgPasswordNotStored = 56,    // reason
  kMsgCliStdoutFailed = 57,      // reason
  kMsgStoredValueDamaged = 58,
  // lintrove-cli's CI outputs (2000..2099): the summary line's words, the
  // Markdown page's texts and the tool's messages about them. Identifiers
  // from 2000 on are never those of a status text.
  kMsgKindOne = 2000,     // + a failure kind's number: its word for one link ("broken")
  kMsgKindMany = 2020,    // + the kind's number: its word for several ("server errors")
  kMsgCiChecked = 2040,   // "checked" after the total; + 1 for several
  kMsgCiNew = 2042,       // "new" failures; + 1 for several
  kMsgCiKnown = 2044,     // "known" failures; + 1 for several
  kMsgCiFixed = 2046,     // "fixed" failures; + 1 for several
  kMsgCiNotFailing = 2048,  // shown failures that do not fail the run; + 1 for several
  kMsgMdTitle = 2050,     // the Markdown page's heading
  kMsgMdStart = 2051,     // "Start address"
  kMsgMdKindHeader = 2052,   // the counts table's header row
  kMsgMdFailures = 2053,     // the failures' heading without a baseline
  kMsgMdNewFailures = 2054,  // ... with one
  kMsgMdKnownFailures = 2055,
  kMsgMdNoFailure = 2056,    // the line that stands for an empty list
  kMsgMdRowHeader = 2057,    // a page's table header row
  kMsgMdStartItem = 2058,    // the group of start items (no referring page)
  kMsgMdMoreOne = 2059,      // "...and 1 more failure not shown."
  kMsgMdMoreMany = 2060,     // "...and %s more failures not shown."
  kMsgMdImage = 2061,        // after the kind of an image's row
  kMsgCliSummaryBaseline = 2070,  // the summary line with the baseline's counts
  kMsgCliImagesNotKept = 2071,    // image checks past those kept for the outputs
  kMsgCliBaselineOtherOrigin = 2072,  // baseline file, its start, this run's: compared by paths
  kMsgCliBaselineUnusable = 2073,   // why the baseline cannot be used
  kMsgCliJsonImagesAlone = 2074,    // --json-images without --json
  kMsgCliSameOutput = 2075,         // two CI outputs name one file: the two options, the file
  kMsgCliOutputFailed = 2073,       // the same text: why an output was not written
  kMsgOutputNotWritten = 2080,      // an output's file and why it was not written
  kMsgOutputRiskFirst = 2081,       // + an OutputNameRisk less one: why the name is refused
  kMsgCliWaitLimit = 2090,          // a server whose Retry-After waits reached the run's limit, the seconds
  // Stylesheets and #fragments (2100..2109).
  kMsgHelpCheckCss = 2100,
  kMsgHelpFragments = 2101,
  kMsgMissingAnchor = 2102,     // report: a fragment no anchor of its page names (page#fragment)
  kMsgAnchorsFull = 2103,       // report: the run's anchors are kept no further (their number)
  kMsgCliAnchorsFull = 2104,    // summary: the same
  kMsgProgressMissingAnchors = 2105,  // the progress text at the end of a run: its progress, the count
  // The cache of answers (2120..2129).
  kMsgCliCacheSummary = 2120,       // items checked, of which answered by the cache
  kMsgCliBadAge = 2121,             // an age option's value is none
  // Local pages scanned ahead (2130..2134).
  kMsgHelpJobs = 2130,  // lintrove-cli's help line of --jobs
};

// The text of a status code (100..999) in the current language; nullptr for
// a status without one and for any other number, which is no status.
const char* StatusText(int status);
