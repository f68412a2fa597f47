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
};
