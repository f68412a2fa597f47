// Address resolution over arbitrary texts: a base, a page directory and a
// reference, taken from the input's first three lines. Every result must
// stay inside its buffer, terminated, and keep what the resolution promises.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "address/address.h"
#include "fuzz_support.h"

using fuzzsupport::Require;

namespace {

// The next line of the input (without its '\n'), at most 299 bytes, never
// with a zero byte inside: the engine's addresses are C text.
std::string NextLine(const uint8_t*& p, const uint8_t* end) {
  std::string line;
  while (p < end && *p != '\n') {
    if (*p != 0 && line.size() < 299) line += static_cast<char>(*p);
    ++p;
  }
  if (p < end) ++p;
  return line;
}

// A buffer of `cap` bytes followed by bytes that must stay untouched.
template <size_t Cap>
struct Guarded {
  char text[Cap];
  char guard[16];
  Guarded() {
    std::memset(text, '#', Cap);
    std::memset(guard, 0x5A, sizeof guard);
  }
  bool Intact() const {
    for (char g : guard) {
      if (g != 0x5A) return false;
    }
    return std::memchr(text, 0, Cap) != nullptr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  const std::string base = NextLine(p, end);
  const std::string dir = NextLine(p, end);
  const std::string ref = NextLine(p, end);

  for (int full : {0, 1}) {
    Guarded<260> out;
    bool fits = false;
    const int relative = NewUrl(base.c_str(), dir.c_str(), ref.c_str(), out.text, sizeof out.text, full, &fits);
    Require(out.Intact(), "NewUrl wrote past its buffer or left it unterminated");
    Require(relative == (IsAbsoluteAddress(ref.c_str()) ? 0 : 1), "NewUrl's result is not whether the reference is relative");
    Require(!fits || std::strlen(out.text) < sizeof out.text, "NewUrl says it fitted");
  }

  {
    Guarded<260> out;
    if (ResolveReference(base.c_str(), ref.c_str(), out.text, sizeof out.text)) {
      Require(out.Intact(), "ResolveReference wrote past its buffer or left it unterminated");
    } else {
      Require(out.guard[0] == 0x5A, "ResolveReference wrote past its buffer");
    }
  }

  {
    char text[300];
    std::memcpy(text, ref.c_str(), ref.size() + 1);
    const long hostEnd = HostEnd(text);
    Require(hostEnd == -1 || (hostEnd >= 0 && static_cast<size_t>(hostEnd) < ref.size() && text[hostEnd] == '/'),
            "HostEnd names no '/' of the address");
    SimplifyUrl(text);
    Require(std::strlen(text) <= ref.size(), "SimplifyUrl made the address longer");
    if (hostEnd >= 0) {
      Require(std::strncmp(text, ref.c_str(), static_cast<size_t>(hostEnd)) == 0,
              "SimplifyUrl touched the scheme or the host");
    }
    UrlToFile(text);
    Require(std::strchr(text, '/') == nullptr, "UrlToFile left a '/'");
  }

  {
    URL_COMPONENTSA parts;
    CrackUrl(ref.c_str(), &parts);
    Require(std::memchr(parts.lpszHostName, 0, kCrackHostSize) != nullptr, "CrackUrl's host is unterminated");
    Require(std::memchr(parts.lpszUrlPath, 0, kCrackPathSize) != nullptr, "CrackUrl's path is unterminated");
  }
  return 0;
}
