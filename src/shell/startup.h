// Process start-up and shut-down shared by the desktop program and the
// command-line tool.
#pragma once

#include <cstddef>

// The process-wide state every subsystem relies on: the work buffer's
// sentinel, the read block, the program word, a cleared time-out flag.
void StartupInit();

// The settings file: a LINTROVE.INI that already lies beside the program,
// else LINTROVE.INI in lintrove/ of the user's configuration directory (where
// the password's key lies too), that folder created when `create`. Never a
// new file beside the program, whose folder may be a system one. Returns
// false when no place fits.
bool ChooseSettingsPath(char* out, size_t cap, bool create = true);

// Whether the settings file at `path` can be used: read (when it exists) and
// replaced. 0 when it can, else the errno code that says why not. Changes
// nothing.
int SettingsFileUsable(const char* path);

// 1 when the user's locale (LC_ALL, else LC_MESSAGES, else LANG) has the
// primary language French.
int LocaleIsFrench();

// Writes the command-line tail, the arguments joined by single blanks, as
// Init/URL.
void WriteCommandLineTail(int argc, char** argv);

// Opens the HTTP session hOpen; false when it cannot be opened.
bool OpenSession();

// Closes the session and frees the read block; returns the exit code.
int StartupShutdown();
