// The page check: one address opened, its status reported, redirects and the
// credential retry followed, and the page handed to the scanner when it is to
// be explored.
#pragma once

#include "engine/scanner.h"

#include "state/globals.h"

/// What one check learnt beside the number it returns, for a front end that
/// tells failures apart.
struct CheckOutcome {
  // The result as the queue shows it, for an image check too: 200 (also an
  // opened local file), 0 when nothing opened or the body failed, a status,
  // or the status of the last redirect followed.
  DWORD result = 0;
  // The status the redirect's target finally answered; 0 when no redirect
  // was followed, or when the target could not be opened.
  DWORD finalStatus = 0;
  // The code of the last failure the check wrote an error block for (an
  // HTTP layer code or an errno value), 0 for none.
  DWORD lastError = 0;
  bool partial = false;  // the page was read only up to the scan limit
  bool redirectLoop = false;  // the redirects were stopped at kMaxRedirects (a cycle, or a chain too long)
  // The last answer was a wall put up for robots (a 999, or a 403 or 503
  // with a robot check's mark), not the page.
  bool walled = false;
  // The last answer was a 403 saying the request count is used up
  // (X-RateLimit-Remaining: 0).
  bool rateLimited = false;
  // The 200 page is the one its server answers for any missing address, or
  // a deep address was sent to the server's root or a login page.
  bool soft404 = false;
  // For an item not checked because of an exclude rule: its pattern (it
  // lives as long as the run's rules); nullptr otherwise.
  const char* rule = nullptr;
  // The address last opened: a redirect's target, a directory's default
  // document; empty when the address did not fit.
  char opened[kUrlCap] = {};
};

// Checks `url` (a drive path is a local file, anything else goes to HTTP).
// `LBlig` is the queue index of the item (the referrer of every link the
// scanner queues), or -1 for a nested image check, which never scans.
// Returns the status for a queue item (200 for an opened local file, 0 when
// nothing opened, the last 301/302 once a redirect was followed), or the size
// in bytes for a nested image check, which may pass 4 GiB.
// When `outcome` is given, it receives what the check learnt.
// REQUIRES: hOpen is open; the report is open when lines are to be kept.
uint64_t CheckUrl(const char* url, int LBlig, int bExplore, CheckOutcome* outcome = nullptr);

// Fixes szCredOrigin, the one origin that may be sent the stored credentials,
// to that of `startAddress`; empty when it is no http or https address.
void SetCredentialOrigin(const char* startAddress);

// Applies the run's time-out (seconds) to the session.
void InternetInit(int timeout);

// Applies the run's connections per server (nConnections) to the session,
// which forgets every answer of an earlier run, and has its waits for a
// server said in the progress text.
void InternetInitConnections();

// With more than one connection: asks the session to fetch `url` ahead as
// CheckUrl(url, nested ? -1 : item, bExplore) will open it, with the body
// only when the page is to be scanned (up to the scan limit and one byte).
// Local files are not fetched ahead, nor what the cache answers without
// asking. True when a request is being fetched ahead (or was already).
bool FetchAhead(const char* url, bool nested, int bExplore);

// What the check of queue item `LBlig`, the local file `url`, will read it as
// when it is a page or stylesheet that may be scanned ahead on a worker
// (scanahead.h); kNone for everything the check is left to read itself.
ScanKind AheadScanKind(const char* url, int LBlig, int bExplore);

// While a check waits for a server that asked to be asked again later:
// "waiting N s for host", else empty. The progress text carries it.
extern char szWaitNote[kTextCap];

// The open flags for the three cache options.
DWORD ComputeIouFlags(int bBLC, int bBPC, int bWLC);

// The login of the current run as its start saved it (bRunLogin set): the
// credential retry sends this one, so that a run never sends the login that
// another process sharing the settings file saved in the meantime, and a
// password that could not be stored protected still serves its run. Without
// it (a check outside a run) the retry reads the settings file.
extern int bRunLogin;
extern char szRunUser[kTextCap];
extern char szRunPass[kTextCap];

// Number of nested image checks that failed since the counter was cleared.
extern unsigned dwImageFailures;

// The counter cleared and the run's login forgotten (its password zeroed).
void ResetPageCheckState();

// At most this many redirects are followed in one check.
constexpr int kMaxRedirects = 10;
