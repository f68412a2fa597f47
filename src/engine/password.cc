// The stored password.
#include "engine/password.h"

#include <cstring>

#include "base/bstr.h"
#include "engine/controls.h"
#include "engine/pagecheck.h"
#include "report/messages.h"
#include "state/globals.h"

using namespace plat;

namespace {

// Set by the dialog start when the stored password could not be opened: it
// is then kept as it is until the user types another one.
bool bStoredPassKept;

// Why a stored password cannot be opened or stored, into `out`.
void SecretReason(SecretState state, char (&out)[600]) {
  char key[4096];
  if (!SecretKeyPath(key, sizeof key)) bstr::Copy(key, "secret.key");
  if (state == SecretState::kKeyNotPrivate) {
    bstr::Format(out, MessageText(kMsgKeyOpenToOthers), key);
  } else if (state == SecretState::kDamaged) {
    bstr::Copy(out, MessageText(kMsgStoredValueDamaged));
  } else {
    bstr::Format(out, MessageText(kMsgKeyUnusable), key);
  }
}

}  // namespace

void SayPassword(HWND hdlg, int message, SecretState state) {
  char why[600];
  SecretReason(state, why);
  char text[900];
  bstr::Format(text, MessageText(message), why);
  MessageBox(hdlg, text, TitreMb, MB_OK);
}

bool SaveCredentials(HWND hdlg) {
  if (PrivateProfileReadOnly()) {
    // Nothing is stored: the run keeps its login for itself.
    GetDlgItemText(hdlg, IDC_USER, szRunUser, kSzBufUsable);
    SecureZero(szRunPass, sizeof szRunPass);
    GetDlgItemText(hdlg, IDC_PASSWORD, szRunPass, kSzBufUsable);
    bRunLogin = 1;
    return true;
  }
  char storedUser[kTextCap];
  GetPrivateProfileString("Init", "szUser", "", storedUser, sizeof storedUser, szIni);
  GetDlgItemText(hdlg, IDC_USER, szRunUser, kSzBufUsable);
  WritePrivateProfileString("Init", "szUser", szRunUser, szIni);
  SecureZero(szRunPass, sizeof szRunPass);
  GetDlgItemText(hdlg, IDC_PASSWORD, szRunPass, kSzBufUsable);
  bRunLogin = 1;
  if (bStoredPassKept && szRunPass[0] == 0 && std::strcmp(storedUser, szRunUser) == 0) return true;
  char stored[1024];
  if (!ProtectSecret(szRunPass, stored, sizeof stored)) return false;
  WritePrivateProfileString("Init", "szPass", stored, szIni);
  bStoredPassKept = false;
  return true;
}

void LoadStoredPassword(HWND hdlg) {
  char stored[1024];
  GetPrivateProfileString("Init", "szPass", "", stored, sizeof stored, szIni);
  char clear[kTextCap];
  const SecretState state = UnprotectSecret(stored, clear, sizeof clear);
  SetDlgItemText(hdlg, IDC_PASSWORD, clear);
  SecureZero(clear, sizeof clear);
  SecureZero(stored, sizeof stored);
  bStoredPassKept = state != SecretState::kOpened;
  if (bStoredPassKept) SayPassword(hdlg, kMsgPasswordUnreadable, state);
}

void ResetPasswordState() { bStoredPassKept = false; }
