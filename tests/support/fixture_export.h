// The tests' fixtures written out for tests/identical/compare-fixtures.py,
// which runs an older and a newer lintrove-cli over them side by side.
//
// Inert unless LINTROVE_EXPORT_FIXTURES names a directory: then every run of
// lintrove-cli through RunSubprocess (and every run through the main dialog
// from CrawlFixture::Run) leaves DIR/<Suite.Test>/<n>/ holding its
// command line, the environment it ran with, a copy of every live temporary
// directory of the test as it was just before the run, and the pages of each
// fixture site the run may reach; a fixture site that no run of lintrove-cli
// reached (the in-process tests of the engine and the dialog) leaves
// DIR/<Suite.Test>/site-<n>/ with its pages and the first address asked of
// it. A TestServer with handlers of its own is recorded instead: every
// exchange it has while the run lasts, which fixture_replay answers again by
// request. What a replay cannot give again (a bare socket server, a forward
// proxy, answers that change as requests come, a streamed answer of a
// recorded server, a signal sent mid-run, a folder the test watches, a file
// system mounted inside) is named in the run's description, not left out
// silently.
#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace testsupport {

class FixtureSite;
struct SubprocessSpec;

// True when LINTROVE_EXPORT_FIXTURES is set and not empty.
bool ExportingFixtures();

// What the export needs to know of the tests' live objects: each call is
// made only while ExportingFixtures().
void NoteTempDir(const std::string& path, bool alive);
// A server listening on `port` of 127.0.0.1; `site` when it is a fixture
// site, whose pages a replay can serve again, else `kind` says what it is.
void NoteServer(int port, const FixtureSite* site, const char* kind, bool alive);
// A fixture site going away: written out as a site of its own when no run
// of lintrove-cli reached it.
void SiteClosing(const FixtureSite& site);

// True for the request headers that decide which answer a recording gives.
bool DecidingHeader(const std::string& name);

// One exchange of the TestServer on `port`, as it answered it.
void RecordExchange(int port, const httplib::Request& req, const httplib::Response& res);

// Writes out the run `job` is about to make, when its program is lintrove-cli:
// a number for CliRunEnded, or -1.
int ExportCliRun(const SubprocessSpec& job);
// The same for a run the test makes in its own process, through the main
// dialog, from `address`, with the environment of the test's process (its
// drive C: among it): replayed as lintrove-cli from the same address.
int ExportStart(const std::string& address);
// The run is over: what the recorded servers answered it is written out, and
// `status`, when given, as the exit status the test saw (as the comparison
// writes one), so that a replay can be held against it.
void CliRunEnded(int run, const char* status = nullptr);

}  // namespace testsupport
