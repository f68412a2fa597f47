// The queue read back for the command-line tool's summary and JSON output.
#include "shell/cli-json.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/globals.h"
#include "engine/listbox.h"
#include "report/messages.h"

namespace {

enum class Outcome { Pending, Ok, Skipped, Status };

struct Item {
  std::string address;
  Outcome outcome = Outcome::Pending;
  long status = 0;
  unsigned referrer = kStartItem;
};

Item ReadItem(int index) {
  Item item;
  int len = LB->GetStringLength(index);
  if (len < 0) return item;
  std::string text(static_cast<size_t>(len) + 1, '\0');
  LB->GetString(text.data(), index);
  text.resize(static_cast<size_t>(len));
  item.referrer = ReferrerOf(LB->GetItemData(index));
  // A checked item (one before curlig) ends with its annotation: a tab and
  // the result. The address before it may hold tabs of its own.
  size_t tab = index < curlig ? text.rfind('\t') : std::string::npos;
  item.address = text.substr(0, tab);
  if (tab == std::string::npos) return item;
  std::string note = text.substr(tab + 1);
  const char* skipped = MessageText(kMsgSkipped);  // "\tSkipped" in the current language
  if (note == "Ok") {
    item.outcome = Outcome::Ok;
  } else if (note == skipped + 1) {
    item.outcome = Outcome::Skipped;
  } else {
    item.outcome = Outcome::Status;
    item.status = std::strtol(note.c_str(), nullptr, 10);
  }
  return item;
}

}  // namespace

CliSummary SummarizeQueue(bool exclude302) {
  CliSummary s;
  if (LB == nullptr) return s;
  for (int i = 0, n = LB->GetCount(); i < n; ++i) {
    Item item = ReadItem(i);
    switch (item.outcome) {
      case Outcome::Pending:
        break;
      case Outcome::Skipped:
        ++s.skipped;
        break;
      case Outcome::Ok:
        ++s.checked;
        break;
      case Outcome::Status:
        ++s.checked;
        if (!(exclude302 && item.status == 302)) ++s.failed;
        break;
    }
  }
  return s;
}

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
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // A well-formed UTF-8 sequence passes; anything else becomes U+FFFD.
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      bool ok = len != 0 && c <= 0xF4 && i + len <= n;
      for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
      if (ok && len == 3) ok = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
      if (ok && len == 4) ok = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90);
      if (ok) {
        out.append(text, i, len);
        i += len;
      } else {
        out += "\xEF\xBF\xBD";
        ++i;
      }
    }
  }
  out += '"';
  return out;
}

bool WriteQueueJson(const char* path, const std::vector<std::string>& urls) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  std::vector<int> depth;
  std::string out = "[";
  const int n = LB ? LB->GetCount() : 0;
  for (int i = 0; i < n; ++i) {
    Item item = ReadItem(i);
    int d = 0;
    if (item.referrer != kStartItem && item.referrer < depth.size()) d = depth[item.referrer] + 1;
    depth.push_back(d);
    const bool checked = item.outcome != Outcome::Pending;
    out += i ? ",\n  {" : "\n  {";
    out += "\"address\": " + JsonString(item.address);
    out += ", \"url\": ";
    out += checked && static_cast<size_t>(i) < urls.size() ? JsonString(urls[static_cast<size_t>(i)]) : "null";
    out += ", \"referrer\": ";
    out += item.referrer != kStartItem && item.referrer < urls.size() ? JsonString(urls[item.referrer]) : "null";
    out += ", \"depth\": " + std::to_string(d);
    out += ", \"result\": ";
    switch (item.outcome) {
      case Outcome::Pending:
        out += "null";
        break;
      case Outcome::Ok:
        out += "\"ok\"";
        break;
      case Outcome::Skipped:
        out += "\"skipped\"";
        break;
      case Outcome::Status:
        out += std::to_string(item.status);
        break;
    }
    out += "}";
  }
  out += n ? "\n]\n" : "]\n";
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  int err = errno;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) errno = err ? err : EIO;
  return ok;
}
