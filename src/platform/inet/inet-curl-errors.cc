// The HTTP layer's errors: a finished transfer's result mapped to our codes,
// and the texts of those codes, all in one place.
#include <cerrno>
#include <cstring>

#include "base/bstr.h"
#include "platform/inet/inet-curl-handles.h"
#include "platform/winapi.h"

namespace plat {

namespace {

// Maps how a transfer ended to the program's error codes, and those codes to readable text.
// MapResult starts from libcurl's result. Where one result covers several causes, it looks
// further: CertificateError and SocketError query the easy handle, and other cases use the
// request's state and flags. The request must therefore still have its easy handle when such a
// result is mapped. FormatInetMessage is independent of any request and only searches the message
// table.
struct InetMessage {
  DWORD code;
  const char* text;
};

// The search stops at the first match, so a second row for the same code would never be used. The
// texts carry no line end because FormatInetMessage appends it.
constexpr InetMessage kMessages[] = {
    {ERROR_INTERNET_OUT_OF_HANDLES, "No more connection handles are available."},
    {ERROR_INTERNET_TIMEOUT, "The operation timed out."},
    {ERROR_INTERNET_EXTENDED_ERROR, "The server returned extended error information."},
    {ERROR_INTERNET_INTERNAL_ERROR, "An internal error occurred in the HTTP layer."},
    {ERROR_INTERNET_INVALID_URL, "The address is not a valid URL."},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The address uses a protocol that is not supported."},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name could not be resolved."},
    {ERROR_INTERNET_INVALID_OPTION, "The option is not known."},
    {ERROR_INTERNET_INVALID_OPERATION, "The operation is not possible in this state."},
    {ERROR_INTERNET_OPERATION_CANCELLED, "The operation was cancelled before it ended."},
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

// Returns the text's length without its terminating zero. An unlisted code gives 0 and an empty
// buffer; a capacity of 0 also gives 0, but leaves the buffer untouched.
size_t FormatInetMessage(DWORD code, char* buf, size_t cap) {
  if (cap == 0) return 0;
  buf[0] = 0;
  for (const InetMessage& m : kMessages) {
    if (m.code != code) continue;
    bstr::FormatP(buf, cap, "%s\r\n", m.text);
    // Measured from the buffer, so the length is that of the text actually stored there.
    return std::strlen(buf);
  }
  return 0;
}

namespace inet {

namespace {

// OpenSSL's certificate verification results (x509_vfy.h) that we tell apart.
constexpr long kX509NotYetValid = 9, kX509Expired = 10, kX509Revoked = 23,
               kX509HostMismatch = 62;

// Separates the causes libcurl reports together as a failed peer verification. For example, result
// 10 becomes the date error, while 18, a self-signed certificate, has no case and ends as an
// untrusted authority.
DWORD CertificateError(Request* r) {
  long verify = 0;
  curl_easy_getinfo(r->easy, CURLINFO_SSL_VERIFYRESULT, &verify);
  switch (verify) {
    case kX509NotYetValid:
    case kX509Expired:
      return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    case kX509Revoked:
      return ERROR_INTERNET_SEC_CERT_REVOKED;
    case 0:  // the chain is fine; the name check failed
    case kX509HostMismatch:
      return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    default:
      return ERROR_INTERNET_INVALID_CA;
  }
}

// The system's error number tells a reset from other breaks. EPIPE, a write to a connection the
// peer has closed, counts as a reset; 0, when no number was recorded, gives the aborted code.
DWORD SocketError(Request* r) {
  long os = 0;
  curl_easy_getinfo(r->easy, CURLINFO_OS_ERRNO, &os);
  return (os == ECONNRESET || os == EPIPE) ? ERROR_INTERNET_CONNECTION_RESET
                                           : ERROR_INTERNET_CONNECTION_ABORTED;
}

}  // namespace

// Maps a finished transfer's result to our code.
DWORD MapResult(Request* r, CURLcode rc) {
  switch (rc) {
    case CURLE_OK:
      return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: {
      // The address itself was checked before the transfer, so this is a
      // redirect target we do not go to, or an answer that is not HTTP
      // (libcurl calls it HTTP/0.9).
      long hops = 0;
      curl_easy_getinfo(r->easy, CURLINFO_REDIRECT_COUNT, &hops);
      // Tested before WentOut: a request that has followed a redirect normally went out as well,
      // and would otherwise be reported as an invalid answer.
      if (r->follow && hops > 0) return ERROR_HTTP_REDIRECT_FAILED;
      if (WentOut(r)) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
      // Nothing was sent, so the address is what remains to blame, and libcurl's own result tells
      // a malformed one from an unsupported scheme.
      return rc == CURLE_URL_MALFORMAT ? ERROR_INTERNET_INVALID_URL
                                       : ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    }
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    // The answer broke off or its HTTP/2 framing failed, so the part already received cannot count
    // as whole.
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return SocketError(r);
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_WRITE_ERROR:
      // libcurl reports a write error when a callback refuses data. The headerBad flag decides
      // whether the server's answer or this layer is named as the cause.
      return r->headerBad ? ERROR_HTTP_INVALID_SERVER_RESPONSE : ERROR_INTERNET_INTERNAL_ERROR;
    case CURLE_PEER_FAILED_VERIFICATION:
      return CertificateError(r);
    // These concern the TLS setup rather than the verdict on the server's certificate chain, so
    // the verification result is not consulted.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    // Results without a case of their own, such as CURLE_OUT_OF_MEMORY, end here, as would a code
    // added by a newer libcurl until it is given one.
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

}  // namespace inet

}  // namespace plat
