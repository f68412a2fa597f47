// The stored password: read into the dialog at its start, saved with the
// user name when a run starts (in protected form only, never in the clear),
// and the run's own copy for the credential retries.
#pragma once

#include "platform/dialog.h"
#include "platform/winapi.h"

// The dialog start's reading of the stored password into IDC_PASSWORD. A
// value that cannot be opened (the key file missing, unreadable or open to
// other users, the value damaged) is said, and kept as it is by the next run
// unless another password is typed.
void LoadStoredPassword(plat::HWND hdlg);

// The user name and the password saved, the password in protected
// form only. The run keeps its own copy for the credential retries. A stored
// password that could not be opened stays as it is while the field holds
// nothing in its place for the same user; one that cannot be protected is
// not stored, and the old value stays too. Returns false when the password
// could not be stored, for the caller to say why once the lock is let go.
bool SaveCredentials(plat::HWND hdlg);

// Says `message` with why the stored password cannot be opened or stored.
void SayPassword(plat::HWND hdlg, int message, plat::SecretState state);

// Forgets that a stored password could not be opened.
void ResetPasswordState();
