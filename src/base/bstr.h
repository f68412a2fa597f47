// Bounded string helpers: the only way the program writes into a fixed buffer.
//
// Every helper takes the destination as `char (&)[N]` (or a pointer with its
// capacity), always leaves it zero-terminated and returns false when the text
// did not fit, in which case the buffer holds as much of it as fits.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace bstr {

// Copies `src` into `dst` of `cap` bytes. On success returns true. On
// truncation copies cap-1 bytes and returns false. REQUIRES: cap > 0.
inline bool CopyP(char* dst, size_t cap, const char* src) {
  size_t n = std::strlen(src);
  if (n < cap) {
    std::memmove(dst, src, n + 1);
    return true;
  }
  std::memmove(dst, src, cap - 1);
  dst[cap - 1] = 0;
  return false;
}

// Copies at most `len` bytes of `src` (stopping early at a zero byte).
inline bool CopyNP(char* dst, size_t cap, const char* src, size_t len) {
  size_t n = 0;
  while (n < len && src[n]) ++n;
  bool fits = n < cap;
  if (!fits) n = cap - 1;
  std::memmove(dst, src, n);
  dst[n] = 0;
  return fits;
}

inline bool AppendP(char* dst, size_t cap, const char* src) {
  size_t used = ::strnlen(dst, cap);
  if (used >= cap) {  // not terminated: treat as full
    dst[cap - 1] = 0;
    return false;
  }
  return CopyP(dst + used, cap - used, src);
}

inline bool VFormatP(char* dst, size_t cap, const char* fmt, va_list ap) {
  int n = std::vsnprintf(dst, cap, fmt, ap);
  return n >= 0 && static_cast<size_t>(n) < cap;
}

__attribute__((format(printf, 3, 4))) inline bool FormatP(char* dst, size_t cap,
                                                          const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  bool ok = VFormatP(dst, cap, fmt, ap);
  va_end(ap);
  return ok;
}

template <size_t N>
inline bool Copy(char (&dst)[N], const char* src) {
  return CopyP(dst, N, src);
}

template <size_t N>
inline bool CopyN(char (&dst)[N], const char* src, size_t len) {
  return CopyNP(dst, N, src, len);
}

template <size_t N>
inline bool Append(char (&dst)[N], const char* src) {
  return AppendP(dst, N, src);
}

template <size_t N>
__attribute__((format(printf, 2, 3))) inline bool Format(char (&dst)[N], const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  bool ok = VFormatP(dst, N, fmt, ap);
  va_end(ap);
  return ok;
}

// Case-insensitive (ASCII) comparison of the first `n` bytes.
inline bool EqualNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
  return true;
}

// True when `s` begins with `prefix`, letters compared without regard to case.
inline bool StartsNoCase(const char* s, const char* prefix) {
  return EqualNoCase(s, prefix, std::strlen(prefix)) && std::strlen(s) >= std::strlen(prefix);
}

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace bstr
