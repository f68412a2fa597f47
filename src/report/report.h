// The report file: every kind of report line and the error block.
//
// Lines are written whole, in the order they are produced, to fhLog. While no
// report is open (fhLog is nullptr) nothing is written.
#pragma once

#include "state/globals.h"

// The first failure of a write to the report since it was created (an errno
// code), 0 while every line went in whole. After a failure nothing more is
// written, so a report is never missing lines in its middle.
extern DWORD dwReportWriteError;

// Writes `text` whole to the report.
void LogWrite(const char* text);
void LogWriteBytes(const void* data, DWORD size);

// Composes a line in szBuf and writes it. A line that does not fit szBuf is
// composed in a larger buffer instead (never cut) and sets bTooLong.
__attribute__((format(printf, 1, 2))) void LogPrintf(const char* fmt, ...);

// Page banner for `url`: two rules of N equals signs (N = length + 7, at most
// 79) around "> Page URL :".
void LogBanner(const char* url);

// The link-in line for szCurPage, when szCurPage is not empty.
void LogLinkIn();

// The status line for `code`, with its text in the current language.
void LogStatus(DWORD code);

// Writes an error block for the thread's last error and returns that code;
// when the code is 0 writes nothing and returns 0. `szCallFunc` names the
// failing call at the call site; it is not written.
DWORD ErrorOut(const char* szCallFunc);

// The words of a failure code into `out` (capacity `cap`), as the system
// says them: a code of the HTTP layer (12001..12171) by its own text, any
// other by the system's. Returns their length; 0 (and `out` empty) when the
// code has none. Every failure shown in words, in the report, the outputs
// and the window, comes from here.
size_t FailureText(DWORD code, char* out, size_t cap);

// The last code ErrorOut was given that was not 0, whether or not a report
// was open; 0 until then. A front end that shows why an item failed reads it
// once the item's check has returned, and clears it.
extern DWORD dwLastFailure;

// The write failure and the last failure forgotten.
void ResetReportState();

// The report header (kMsgReportHeader) with szVersion and the local date and
// time.
void LogHeader();

// Report file name for a report number: "lintrv%02d.LOG" with n modulo 100.
void ReportName(unsigned n, char (&out)[128]);
