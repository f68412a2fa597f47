// The texts of the HTTP layer's error codes, all in one place.
#include <cstring>

#include "base/bstr.h"
#include "platform/winapi.h"

namespace plat {

namespace {

// Pairs one error code with its text. The text carries no line end, because FormatInetMessage adds
// the CR LF to whichever entry it picks.
struct InetMessage {
  DWORD code;
  const char* text;
};

// Searched from the top by code, so the order of entries is free, but if a code were listed twice
// only the first entry would be used.
constexpr InetMessage kMessages[] = {
    {ERROR_INTERNET_OUT_OF_HANDLES, "No more connection handles are available."},
    {ERROR_INTERNET_TIMEOUT, "The operation timed out."},
    {ERROR_INTERNET_EXTENDED_ERROR, "The server returned extended error information."},
    {ERROR_INTERNET_INTERNAL_ERROR, "An internal error occurred in the HTTP layer."},
    {ERROR_INTERNET_INVALID_URL, "The address is not a valid URL."},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The address uses a protocol that is not supported."},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name could not be resolved."},
    {ERROR_INTERNET_INVALID_OPTION, "The option is not known."},
    {ERROR_INTERNET_INCORRECT_HANDLE_TYPE, "The handle is not valid for this operation."},
    {ERROR_INTERNET_CANNOT_CONNECT, "A connection to the server could not be made."},
    {ERROR_INTERNET_CONNECTION_ABORTED, "The connection to the server ended unexpectedly."},
    {ERROR_INTERNET_CONNECTION_RESET, "The connection to the server was reset."},
    {ERROR_INTERNET_SEC_CERT_DATE_INVALID,
     "The server's certificate has expired or is not valid yet."},
    {ERROR_INTERNET_SEC_CERT_CN_INVALID, "The server's certificate is for a different name."},
    {ERROR_INTERNET_INVALID_CA, "The server's certificate comes from an untrusted authority."},
    {ERROR_HTTP_HEADER_NOT_FOUND, "The header is not in the server's answer."},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server's answer is not valid HTTP."},
    {ERROR_HTTP_INVALID_QUERY_REQUEST, "That information cannot be asked of this answer."},
    {ERROR_HTTP_REDIRECT_FAILED, "A redirection could not be followed."},
    {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "A secure connection to the server failed."},
    {ERROR_INTERNET_SEC_CERT_REVOKED, "The server's certificate has been revoked."},
};

}  // namespace

// Writes the text for `code` plus CR LF into `buf` and returns its length without the terminating
// null: with room enough, ERROR_INTERNET_TIMEOUT gives 24 characters and the line end, so 26.
size_t FormatInetMessage(DWORD code, char* buf, size_t cap) {
  // With no room even for a terminator, `buf` must not be touched.
  if (cap == 0) return 0;
  // Leaves an empty string behind for a code that the table lacks.
  buf[0] = 0;
  for (const InetMessage& m : kMessages) {
    if (m.code != code) continue;
    bstr::FormatP(buf, cap, "%s\r\n", m.text);
    // Measured from the buffer itself, so the result counts what was really stored there.
    return std::strlen(buf);
  }
  // Zero means no text was found, and `buf` is then the empty string set above.
  return 0;
}

}  // namespace plat
