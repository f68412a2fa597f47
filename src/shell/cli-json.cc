// lintrove-cli's JSON output.
#include "shell/cli-json.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/checkrun.h"
#include "engine/globals.h"
#include "engine/listbox.h"

namespace {

// The text of queue item `index`, as the queue holds it.
std::string ItemText(int index) {
  const int len = LB->GetStringLength(index);
  if (len <= 0) return std::string();
  std::string text(static_cast<size_t>(len) + 1, '\0');
  LB->GetString(text.data(), index);
  text.resize(static_cast<size_t>(len));
  return text;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      char esc[8];
      // Here c is at most 0x1F, so the escape takes six characters and a NUL.
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // A well-formed UTF-8 sequence passes; anything else becomes U+FFFD.
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      // The bound is tested before any continuation byte is read, so a sequence cut off by the end
      // of the text is refused.
      bool ok = len != 0 && c <= 0xF4 && i + len <= n;
      for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
      // Refuses overlong forms such as E0 80 80, and surrogates: ED A0 80 would be U+D800.
      if (ok && len == 3) ok = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
      // Likewise refuses overlong forms, and code points above U+10FFFF.
      if (ok && len == 4) ok = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90);
      if (ok) {
        out.append(text, i, len);
        i += len;
      } else {
        out += "\xEF\xBF\xBD";
        // Only one byte is passed, so the next is judged afresh: E2 82 41 gives two U+FFFD and
        // then "A".
        ++i;
      }
    }
  }
  out += '"';
  return out;
}

bool WriteQueueJson(const char* path, const std::vector<CliItem>& items) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  // Null for an item the run never reached, whether it lies past the end of `items` or in a gap.
  auto kept = [&](size_t index) -> const CliItem* {
    return index < items.size() && items[index].checked ? &items[index] : nullptr;
  };
  std::vector<int> depth;
  std::string out = "[";
  const int n = LB ? LB->GetCount() : 0;
  for (int i = 0; i < n; ++i) {
    const CliItem* item = kept(static_cast<size_t>(i));
    const CliItem* from = nullptr;
    const unsigned referrer = ReferrerOf(LB->GetItemData(i));
    int d = 0;
    if (referrer != kStartItem) {
      from = kept(referrer);
      // Depths exist only for items already written, so a referrer later in the queue leaves 0. A
      // start item has 0, a link on it 1, a link on that page 2.
      if (referrer < depth.size()) d = depth[referrer] + 1;
    }
    depth.push_back(d);
    out += i ? ",\n  {" : "\n  {";
    // The kept address predates the annotation; an unreached item has only its queue text.
    out += "\"address\": " + JsonString(item ? item->address : ItemText(i));
    out += ", \"url\": " + (item ? JsonString(item->url) : std::string("null"));
    // Null for a start item, and also when the referring item was not kept as checked.
    out += ", \"referrer\": " + (from ? JsonString(from->url) : std::string("null"));
    out += ", \"depth\": " + std::to_string(d);
    out += ", \"result\": ";
    if (item == nullptr) {
      out += "null";
    } else if (item->result == 200) {
      out += "\"ok\"";
    } else if (item->result == kResultSkipped) {
      out += "\"skipped\"";
    } else {
      out += std::to_string(static_cast<int>(item->result));
    }
    out += "}";
  }
  // An empty queue gives "[]" and a line end.
  out += n ? "\n]\n" : "]\n";
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  int err = errno;
  // Closing flushes what is still buffered, so a full disk may show only here; errno is saved
  // first because fclose can change it.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) errno = err ? err : EIO;
  return ok;
}
