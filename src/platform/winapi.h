// The program's view of the platform: the types, constants and calls the
// engine, report, inputs and shell use, shaped after the calls they were
// written against. Everything lives in namespace plat so that it never clashes
// with the program's own names.
//
// Numeric values are our own except where the program depends on a value
// (the open flags, the option numbers, the error codes it tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace plat {

using DWORD = uint32_t;
using BOOL = int;
using HANDLE = void*;
using HINTERNET = void*;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// ---------------------------------------------------------------------------
// Last error (lasterror.cc). Thread-local. OS failures carry the C library's
// errno value; HTTP failures the codes below (12001..12175).

void SetLastError(DWORD code);
DWORD GetLastError();

// Fills `buf` with the system's text for an OS error code, followed by "\r\n".
// Returns the text's length, or 0 (and an empty buffer) when the C library has
// no text for the code.
size_t FormatSystemMessage(DWORD code, char* buf, size_t cap);

// The same for one of the HTTP layer's codes (inet-curl.cc).
size_t FormatInetMessage(DWORD code, char* buf, size_t cap);

// ---------------------------------------------------------------------------
// Files (file.cc). A drive path X:\a\b maps to /a/b, or below the directory
// named by LINTROVE_DRIVE_X; any other name is used as a POSIX path.

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_BEGIN = 0;

// Opens for reading (OPEN_EXISTING, regular files only: anything else fails
// with ENOENT), creates for writing (CREATE_ALWAYS, truncating), or creates a
// file that must not exist yet (CREATE_NEW: fails with EEXIST when anything,
// a symbolic link included, has the name; never follows a link). With
// GENERIC_READ and GENERIC_WRITE a created file can be read back too.
// On success returns a handle. On failure returns INVALID_HANDLE_VALUE with
// the last error set.
HANDLE CreateFile(const char* name, DWORD access, DWORD share, void* security,
                  DWORD disposition, DWORD attributes, HANDLE templ);
BOOL ReadFile(HANDLE h, void* buf, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE h, const void* buf, DWORD toWrite, DWORD* written, void* overlapped);
DWORD GetFileSize(HANDLE h, DWORD* high);
// Moves the file position (FILE_BEGIN only); returns its low 32 bits, or
// 0xFFFFFFFF with the last error set.
DWORD SetFilePointer(HANDLE h, long distance, long* high, DWORD method);
// Puts what was written to the disk; FALSE with the last error set when the
// file system reports that some of it could not be kept.
BOOL FlushFileBuffers(HANDLE h);
BOOL CloseHandle(HANDLE h);
BOOL DeleteFile(const char* name);
// The time `name` was last written, in nanoseconds since the epoch (a
// symbolic link's own). FALSE with the last error set when it has none.
BOOL GetFileWriteTime(const char* name, long long* nanoseconds);
// What tells one state of an open file from another: the file itself
// (device and number), its length, and the times it was last written and
// last changed, in nanoseconds since the epoch.
struct FileIdentity {
  unsigned long long device;
  unsigned long long number;
  unsigned long long size;
  long long written;
  long long changed;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the open file `h`; FALSE with the last error set.
BOOL GetFileIdentity(HANDLE h, FileIdentity* out);
// The processors this process may run on (at least 1).
unsigned ProcessorsAvailable();
// Names the calling thread, as tools that list a process's threads show it
// (at most 15 bytes are kept).
void NameThisThread(const char* name);
// The system's clock, in nanoseconds since the epoch, as it stamps the
// times a file is written (which may lag it by one tick).
long long FileClockNow();
// An advisory lock on the folder `dir` itself, which every process of ours
// that picks a file name there takes first; one folder at a time, held until
// UnlockFolder. Waits for another holder. FALSE with the last error set when
// the folder cannot be opened.
BOOL LockFolder(const char* dir);
void UnlockFolder();
// FILE_ATTRIBUTE_DIRECTORY for a directory (through symbolic links),
// FILE_ATTRIBUTE_NORMAL for anything else that exists; on failure
// INVALID_FILE_ATTRIBUTES with the last error set.
DWORD GetFileAttributes(const char* name);

// Opens a text file for reading with the standard library, with the same
// drive mapping and regular-files-only rule (a directory fails with EISDIR,
// anything else that is not a file with ENOENT). nullptr with errno set on
// failure.
FILE* OpenTextFile(const char* name);

// The POSIX path a program path stands for (the drive mapping above).
// Returns false when it does not fit.
bool HostPath(const char* name, char* out, size_t cap);

// The POSIX path of `name` made absolute: a drive path mapped, a relative name
// joined to the current directory. Returns its length, or 0 when it does not
// fit `cap` or the current directory cannot be read.
DWORD GetFullPathName(const char* name, DWORD cap, char* out);

// ---------------------------------------------------------------------------
// Output files (replace.cc): what the program writes whole for the user (the
// CI outputs; the cache).

/// Why a name that is there already does not take an output: another user
/// may have put it there, to have the output land on a file of the user's or
/// be read by a program of theirs.
enum class OutputNameRisk {
  kNone,
  kLinkOfOtherUser,     // a symbolic link that another user owns
  kFifoOfOtherUser,     // a FIFO that another user owns
  kLinkInSharedFolder,  // a symbolic link in a folder with the sticky bit or writable by all
  kFifoInSharedFolder,  // a FIFO in such a folder
  kOtherUsersFile,      // another user's file in such a folder
};

// Writes `size` bytes of `data` as the output named `path`:
//  - /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are written
//    through the descriptor as it was opened (appended to, never truncated);
//  - a device (/dev/null), and a FIFO of the user's own in a folder of their
//    own, are written in place; a FIFO nobody reads fails with ENXIO at once;
//  - a symbolic link of the user's own in a folder of their own is followed,
//    and these rules apply to what it names;
//  - a regular file or a new name is replaced whole: a new file in its folder
//    (0666 less the umask), synced and renamed over it;
//  - a name with one of the risks above is refused with EPERM and `*risk`
//    (when given) saying which, and left as it is.
// On failure returns false with errno set (EISDIR for a folder); a file that
// was there stays as it was.
bool WriteOutputFile(const char* path, const void* data, size_t size, OutputNameRisk* risk);

// The risk WriteOutputFile would refuse `path` for, looked at now; kNone too
// when the name cannot be looked at (the write says why).
OutputNameRisk OutputNameRiskOf(const char* path);

// ---------------------------------------------------------------------------
// Paths (paths.cc): where the program keeps its own files.

// The user's configuration directory: $XDG_CONFIG_HOME when it is absolute,
// else $HOME/.config when $HOME is absolute, else the home directory of the
// password database with /.config. False (and an empty text) when there is
// none or it does not fit.
bool UserConfigDirectory(char* out, size_t cap);

// The program's own folder in it, "lintrove/", without a trailing separator:
// the settings file (when it cannot lie beside the program) and the
// password's key both live there, so they never disagree about a relative
// $HOME. With `create` the folder and its missing parents are made first.
bool ProgramConfigDirectory(char* out, size_t cap, bool create);

// Creates `dir` and each missing folder above it, readable by the user only.
// False when one could not be made; a name that is there already counts as
// made, and whoever uses the folder learns what it is.
bool MakeDirs(const char* dir);

// The folder that holds `path`: "." for a bare name, "/" for a name in the
// root; without a trailing separator otherwise. False when it does not fit.
bool ParentDirectory(const char* path, char* out, size_t cap);

// ---------------------------------------------------------------------------
// Time (clock.cc).

// Milliseconds from a monotonic clock; differences are taken unsigned.
DWORD GetTickCount();

// Local date and time as "Thu Feb 05 09:07:03 1998": English abbreviations,
// two-digit day, no line end.
void FormatLocalTime(char* buf, size_t cap);

// ---------------------------------------------------------------------------
// HTTP (inet-curl.cc), over libcurl.

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr uint16_t INTERNET_INVALID_PORT_NUMBER = 0;

constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000u;
constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000u;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100u;
constexpr DWORD INTERNET_FLAG_CACHE_ASYNC = 0x00000080u;
// What an open tells the session beyond the request itself; neither changes
// what is sent. With more than one connection per server (see
// INTERNET_OPTION_MAX_CONNS_PER_SERVER) the answer of an open with KEEP_ANSWER
// is kept until InternetForgetAnswers, and a later open of the same request
// with KEEP_ANSWER gets it again instead of a new request, as long as it
// reads no body of it: the answer is not a 200 (whose body the program throws
// away), or the open says NO_BODY. A kept answer has no body. A 429 or 503
// (come back later) is never kept; at any number of connections, a later
// open of that request with KEEP_ANSWER asks again but waits for no
// Retry-After, until InternetForgetAnswers.
constexpr DWORD INTERNET_FLAG_KEEP_ANSWER = 0x00000002u;
// The caller reads no body of a 200 answer: a kept answer or one fetched
// ahead without its body may stand in for the request.
constexpr DWORD INTERNET_FLAG_NO_BODY = 0x00000001u;

constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_CONNECT_RETRIES = 3;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
// On a request: the address it asks for, as sent (InternetQueryOption).
constexpr DWORD INTERNET_OPTION_URL = 34;
// On a request: the proxy it goes through as text, empty when it goes
// straight to the server (InternetQueryOption).
constexpr DWORD INTERNET_OPTION_PROXY = 38;
// On a request not sent yet: the login that answers its proxy's
// authentication challenge (InternetSetOption, text of bufferLength bytes).
constexpr DWORD INTERNET_OPTION_PROXY_USERNAME = 43;
constexpr DWORD INTERNET_OPTION_PROXY_PASSWORD = 44;
// On a session: how many transfers may run at once on one server (1 to 64;
// four times as many over all servers). 1, the default, is one request at a
// time with nothing fetched ahead and no answer kept. Setting it drops what
// was fetched ahead.
constexpr DWORD INTERNET_OPTION_MAX_CONNS_PER_SERVER = 73;
// On a session: the most milliseconds of Retry-After waiting one server gets
// in a run (120000 by default); past it that server's 429 and 503 answers
// are taken as they come, and pfnWaitLimitReached is told.
constexpr DWORD INTERNET_OPTION_RETRY_WAIT_LIMIT = 0x10001;
constexpr DWORD kMaxConnectionsPerServer = 64;

constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;    // a 32-bit number
constexpr DWORD HTTP_QUERY_FLAG_NUMBER64 = 0x08000000u;  // a 64-bit number
constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_LAST_MODIFIED = 11;  // as the server wrote it
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr DWORD HTTP_QUERY_LOCATION = 33;
constexpr DWORD HTTP_QUERY_ETAG = 54;  // as the server wrote it
// The header named by the text in the buffer on entry; its value on return.
constexpr DWORD HTTP_QUERY_CUSTOM = 65535;

// Error codes the HTTP layer produces.
constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_INVALID_OPERATION = 12016;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_INVALID_QUERY_REQUEST = 12154;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
constexpr DWORD ERROR_INTERNET_SEC_CERT_REVOKED = 12170;

HINTERNET InternetOpen(const char* agent, DWORD accessType, const char* proxy,
                       const char* bypass, DWORD flags);
HINTERNET InternetOpenUrl(HINTERNET session, const char* url, const char* headers,
                          DWORD headersLength, DWORD flags, uintptr_t context);
HINTERNET InternetConnect(HINTERNET session, const char* host, uint16_t port,
                          const char* user, const char* password, DWORD service,
                          DWORD flags, uintptr_t context);
HINTERNET HttpOpenRequest(HINTERNET connect, const char* verb, const char* object,
                          const char* version, const char* referrer,
                          const char** acceptTypes, DWORD flags, uintptr_t context);
BOOL HttpSendRequest(HINTERNET request, const char* headers, DWORD headersLength,
                     void* optional, DWORD optionalLength);
BOOL HttpQueryInfo(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                   DWORD* index);
// Once a read has failed, every later read fails with the same code, one of
// 0 bytes too: so a caller can learn afterwards whether the body ended in a
// failure rather than at its end.
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read);
BOOL InternetCloseHandle(HINTERNET h);
// On a session: one of its three 32-bit options. On a request: its proxy
// login (INTERNET_OPTION_PROXY_USERNAME, INTERNET_OPTION_PROXY_PASSWORD).
BOOL InternetSetOption(HINTERNET h, DWORD option, void* buffer, DWORD bufferLength);
// Reads back one of the three session options set with InternetSetOption, or
// a request's INTERNET_OPTION_PROXY or INTERNET_OPTION_URL (text and its
// terminator, as HttpQueryInfo copies text).
BOOL InternetQueryOption(HINTERNET h, DWORD option, void* buffer, DWORD* bufferLength);
BOOL InternetGetLastResponseInfo(DWORD* error, char* buffer, DWORD* bufferLength);

// The look-ahead (with more than one connection per server): starts fetching
// `url` as InternetOpenUrl with `flags` would, and keeps the answer for the
// open that asks for the same request (address, flags, headers), which then
// takes it over, still under way or whole, instead of sending a new request.
// Up to `bodyBytes` bytes of its body are held; 0 fetches the answer without
// its body, for an open with INTERNET_FLAG_NO_BODY. Only a whole answer is
// handed on: one that failed, timed out or was refused is dropped and the open
// sends its own request. A 301 or 302 fetches its target ahead too (as
// pfnRedirectTarget resolves it), and a 429
// or 503 with a Retry-After asks again when that allows. Per server at most
// the session's connections run at once; the answers held ahead take at most
// 64 MiB together, past which their transfers pause. TRUE when the answer is
// being fetched or is at hand; FALSE when the look-ahead is off, the address
// is no http or https one, or too much is fetched ahead already. `headers`
// (lines ending in CR LF, or nullptr) are sent with it as the open sends them.
BOOL InternetPrefetchUrl(HINTERNET session, const char* url, DWORD flags, DWORD bodyBytes,
                         const char* headers = nullptr);
// Asked before the look-ahead fetches a redirect's target: FALSE when the
// open of `url` (with a body when `withBody`) will send no request, else TRUE
// with the headers it will send (CR LF separated, or empty) in `headers` of
// `cap` bytes. nullptr: every target is fetched without headers.
extern BOOL (*pfnAheadHeaders)(const char* url, BOOL withBody, char* headers, size_t cap);
// Lets the session's transfers progress with what has arrived, and starts
// the next ones fetched ahead; never waits.
void InternetAdvanceTransfers(HINTERNET session);
// Drops everything fetched ahead (the kept answers stay).
void InternetCancelPrefetch(HINTERNET session);
// Drops everything fetched ahead and every kept answer, and gives every
// server its whole limit back: what a new run starts from.
void InternetForgetAnswers(HINTERNET session);

// Adds `header` ("Name: value") to every later request of the session to
// `host` (that host only, on any port, compared without regard to case;
// never to another host, nor to a redirect's target elsewhere). The value is
// kept only in memory and is never written anywhere. A nullptr `host` drops
// every header added. FALSE when the header holds a line break or no name.
BOOL InternetAddHostHeader(HINTERNET session, const char* host, const char* header);

// What the waits of the HTTP layer give up, in every session. kRetryWaits:
// a 429 or 503 is taken as it comes (no Retry-After is waited for, and a
// wait under way ends at once with that answer), and InternetWaitsStopped
// tells the program's own pauses to end. kAll, besides: every wait for a
// transfer ends at once, and every open or read that would wait fails with
// ERROR_INTERNET_OPERATION_CANCELLED; what was read stays read. Safe to call
// from any thread (a signal's watcher); a stop only ever grows, until
// InternetResumeWaits.
enum class InternetStop { kNone, kRetryWaits, kAll };
void InternetStopWaits(InternetStop how);
void InternetResumeWaits();
InternetStop InternetWaitsStopped();

// Called once a run when a server's Retry-After waits reach the session's
// limit (INTERNET_OPTION_RETRY_WAIT_LIMIT, given here in seconds): its later
// 429 and 503 answers are taken as they come. nullptr for nobody to tell.
extern void (*pfnWaitLimitReached)(const char* host, DWORD seconds);

// How the program follows a redirect: writes to `out` (of `cap` bytes) the
// address it opens for the Location `location` that `from` answered with,
// and returns false where it will not follow it (a Location or target too
// long to hold). The look-ahead fetches a 301 or 302's target only as this
// says, and none while it is nullptr.
extern bool (*pfnRedirectTarget)(const char* from, const char* location, char* out, size_t cap);

// Called when an open starts to wait `seconds` before asking `host` again, as
// a 429 or 503 answer's Retry-After asks, and with 0 when the wait is over;
// nullptr for nobody to tell. Every wait lets a desktop's events through.
extern void (*pfnWaitingForHost)(const char* host, DWORD seconds);

// An http or https address split once, as the HTTP layer connects to it.
// Every decision about a login is made from one split: the origin that may be
// sent it, and the server and object the retry with it asks for.
struct WebAddress {
  char origin[300];   // "scheme://host:port", lower-cased, the port always given
  char server[300];   // "host:port" as InternetConnect takes it (an IPv6 host in brackets)
  char object[1024];  // the path and query as HttpOpenRequest takes it, "/" at least
  BOOL secure;        // https: the request is opened with INTERNET_FLAG_SECURE
};
// Splits `url` as it is sent (blanks as %20), with the parser the transfers
// connect by. True only when the parts put together again ("scheme://",
// server, object) name the same origin and object; false (and empty texts)
// for anything else, or when a part does not fit.
bool InternetSplitUrl(const char* url, WebAddress* out);

// The origin of an http or https address as the HTTP layer connects to it:
// "scheme://host:port", lower-cased, the port always given. Returns false
// (and an empty text) for anything else or when it does not fit.
bool InternetUrlOrigin(const char* url, char* out, size_t cap);

// Major and minor version of the HTTP library in use (libcurl).
void HttpLibraryVersion(int* major, int* minor);
// The HTTP library's version as it names it ("7.88.1").
const char* HttpLibraryVersionText();

// ---------------------------------------------------------------------------
// Settings file (profile.cc): section and key names compared without regard
// to case; every write replaces the file atomically, under an advisory lock
// that the processes sharing the file take in turn.

// A settings file larger than this is refused (EFBIG): reads give the
// defaults, writes fail.
constexpr size_t kMaxSettingsSize = 16u << 20;

// Takes the settings file's lock (waiting up to 10 s for another process to
// let it go) and reads the file afresh when it changed. Until the matching
// UnlockPrivateProfile, this process's reads and writes of the file work
// on its copy in memory, and the writes reach the disk once, at the unlock.
// Locks of the same file nest; one file at a time is locked. On failure (the
// file cannot be read or is too large, no lock can be made beside it, the
// wait ran out) returns FALSE with the last error set and holds nothing.
BOOL LockPrivateProfile(const char* file);
// Writes what changed under the lock (one replacement of the file) and lets
// the lock go. Returns FALSE with the last error set when the write failed;
// the file then stays as it was and the lock is let go all the same.
BOOL UnlockPrivateProfile(const char* file);
// Read-only settings, for the whole process: every settings file is read as
// it is, and nothing is ever written back (writes succeed and change nothing,
// the lock is taken in memory only, no file is made beside the settings).
void SetPrivateProfileReadOnly(bool readOnly);
bool PrivateProfileReadOnly();

DWORD GetPrivateProfileString(const char* section, const char* key, const char* def,
                              char* buf, DWORD size, const char* file);
unsigned GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// ---------------------------------------------------------------------------
// The stored password (secret.cc). The protected form is "enc1:" followed by
// the base64 of a random nonce and the secretbox ciphertext, under a per-user
// key in $XDG_CONFIG_HOME/lintrove/secret.key (else ~/.config/lintrove/).

// What became of a stored value, or of the key it needs.
enum class SecretState {
  kOpened,         // the clear text was written (an empty or plain value too)
  kNoKey,          // there is no key file (or no configuration directory)
  kKeyNotPrivate,  // the key file may be read or changed by other users: refused
  kKeyUnusable,    // the key file cannot be read, or is no key
  kDamaged,        // the value was not made with this key, or was changed or cut
};

// On success writes the protected form of `plain` into `out` and returns true.
// On failure ProtectFailure() says why.
bool ProtectSecret(const char* plain, char* out, size_t cap);
SecretState ProtectFailure();
// Writes the clear text of `stored` into `out`: a value without the "enc1:"
// prefix unchanged, one that cannot be opened as the empty text, and says
// which.
SecretState UnprotectSecret(const char* stored, char* out, size_t cap);
// The key file's path.
bool SecretKeyPath(char* out, size_t cap);

// Overwrites `size` bytes at `p` with zeros in a way the compiler keeps.
void SecureZero(void* p, size_t size);

}  // namespace plat
