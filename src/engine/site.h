// The site of a local run: the folder that root references ('/docs/a.html')
// resolve inside, and the address the site is published at, whose absolute
// references name the files below that folder.
#pragma once

#include <cstddef>

#include "report/shown.h"  // ShownAddress
#include "state/globals.h"

// The options as the run holds them ([Init] RootDir, SiteUrl, CleanUrls):
// the root as given (a POSIX path or a drive form; empty for the folder the
// run starts in), the published address (empty for none), and whether a name
// that is no file nor folder also tries NAME.html and NAME.htm.
extern char szRootDir[kUrlCap];
extern char szSiteUrl[kUrlCap];
extern int bCleanUrls;

// The root of the current local run in drive form with its final '\', empty
// in a remote run.
extern char szSiteRoot[kUrlCap];

// Fixes the run's site from the options: for a local run (`startFolder` the
// drive form of the folder it starts in, with its final '\'), the root is
// szRootDir or that folder; for a remote run (`startFolder` empty) there is
// none. False when the root or the published address is too long or not
// usable (then the run has no site root beyond its start folder).
bool SetSiteRoot(const char* startFolder);

/// What a reference of a local page names with respect to the site.
enum class SiteRef {
  kElsewhere,  // neither a root reference nor one to the published address
  kInside,     // a file below the root: its drive path is in `out`
  kAboveRoot,  // a root reference whose ".." climbs above the root
  kTooLong,    // the file's path does not fit `out`
};

// Resolves `ref`, a reference on a local page of the current run, when it is
// a root reference ('/docs/a.html') or an absolute one that begins with the
// published address (scheme and host in either case, a default port as
// none). Its query goes and its escapes are decoded, as for any file.
SiteRef ResolveInSite(const char* ref, char* out, size_t cap);

// The options back to their start-up values and no root.
void ResetSiteState();
