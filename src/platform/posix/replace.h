// The one whole-file replacement of the POSIX layer (replace.cc): a new file
// made beside the old one, written, synced and renamed over it. The settings
// file and every output file of the program are written this way.
#pragma once

#include <sys/stat.h>

#include <string_view>

namespace plat {

// A temporary file is named after the file it replaces, this mark and six
// letters or digits ("lintrove.ini.tmp-a8Zq0c"), so that what a killed
// process left behind can be told by its name.
inline constexpr char kReplaceTempMark[] = ".tmp-";

// Writes `data` to a new file beside `path` and renames it over `path`, then
// syncs the folder. The new file gets the permissions `mode`, or with
// kUmaskMode 0666 less the process's umask. A link or anything else under the
// name is replaced, never followed. On success fills `st` (when given) with the
// new file's status. On failure returns false with errno set, leaves `path` as
// it was and removes the temporary file.
inline constexpr int kUmaskMode = -1;
bool ReplaceWholeFile(const char* path, std::string_view data, int mode, struct stat* st);

// The same inside the folder open as `dirFd`, for the name `name` in it.
bool ReplaceWholeFileAt(int dirFd, const char* name, std::string_view data, int mode, struct stat* st);

}  // namespace plat
