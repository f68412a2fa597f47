// lintrove-cli's JSON output.
#include "ci/queue-json.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ci/ci-internal.h"
#include "engine/checkrun.h"
#include "engine/listbox.h"
#include "state/globals.h"

namespace {

// The text of queue item `index` that was never checked, as the queue holds
// it.
std::string ItemText(const QueueValues& queue, int index) {
  const auto it = queue.uncheckedText.find(index);
  return it != queue.uncheckedText.end() ? it->second : std::string();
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

namespace {

std::string Number(int n) { return n > 0 ? std::to_string(n) : std::string("null"); }

// The keys of a checked link after the first five.
std::string Details(const CheckedLink& link) {
  std::string out = ", \"kind\": " + JsonString(KindName(link.kind));
  out += ", \"line\": " + Number(link.line) + ", \"column\": " + Number(link.column);
  out += ", \"written\": " + (link.line > 0 ? JsonString(link.written) : std::string("null"));
  out += ", \"status_text\": " + JsonString(link.statusText);
  // A failure shown but not failing the run (--warn, a wall without --strict).
  if (link.forgiven) out += ", \"fails\": false";
  if (!link.rule.empty()) out += ", \"rule\": " + JsonString(link.rule);
  return out;
}

std::string Result(long result) {
  if (result == 200) return "\"ok\"";
  if (result == static_cast<long>(kResultSkipped)) return "\"skipped\"";
  return std::to_string(result);
}

// A checked link that names no item of the queue (an image check, a
// reference above the root or too long, a missing anchor) as an object of
// its own: the five first keys, the details, and `tail`, which closes it.
void LinkObject(std::string& out, bool& first, const std::string& indent, const CheckedLink& link,
                const std::string& tail) {
  out += (first ? "\n" : ",\n") + indent + "  {";
  first = false;
  out += "\"address\": " + JsonString(link.address) + ", \"url\": " + JsonString(link.url);
  out += ", \"referrer\": " + (link.referrer.empty() ? std::string("null") : JsonString(link.referrer));
  out += ", \"depth\": " + std::to_string(link.depth) + ", \"result\": " + Result(link.result);
  out += Details(link) + tail;
}

}  // namespace

bool WriteQueueJson(const char* path, const CliRecord& record, const CliLinks& links, const QueueValues& queue,
                    bool images, std::string* error) {
  return clireport::ReplaceFile(path, QueueJson(record, links, queue, images, ""), error);
}

std::string QueueJson(const CliRecord& record, const CliLinks& links, const QueueValues& queue, bool images,
                      const std::string& indent) {
  auto kept = [&](size_t index) -> const CliItem* {
    return index < record.items.size() && record.items[index].checked ? &record.items[index] : nullptr;
  };
  std::string out = "[";
  bool first = true;
  const int n = static_cast<int>(queue.referrers.size());
  for (int i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(i);
    const int entry = at < links.ofItem.size() ? links.ofItem[at] : -1;
    const CheckedLink* link = entry >= 0 ? &links.links[static_cast<size_t>(entry)] : nullptr;
    const unsigned referrer = queue.referrers[at];
    const CliItem* from = referrer != kStartItem ? kept(referrer) : nullptr;
    int depth = link ? link->depth : 0;
    if (link == nullptr && from != nullptr && referrer < links.ofItem.size()) {
      const int up = links.ofItem[referrer];
      depth = up >= 0 ? links.links[static_cast<size_t>(up)].depth + 1 : 1;
    }
    out += (first ? "\n" : ",\n") + indent + "  {";
    first = false;
    out += "\"address\": " + JsonString(link ? link->address : ItemText(queue, i));
    out += ", \"url\": " + (link ? JsonString(link->url) : std::string("null"));
    out += ", \"referrer\": " + (from ? JsonString(from->url) : std::string("null"));
    out += ", \"depth\": " + std::to_string(depth);
    out += ", \"result\": " + (link ? Result(link->result) : std::string("null"));
    if (link != nullptr) {
      out += Details(*link);
    } else {
      // Not checked: only where the reference that queued it stands is known.
      const CliItem* item = at < record.items.size() ? &record.items[at] : nullptr;
      const bool placed = item != nullptr && item->line > 0;
      out += ", \"kind\": null, \"line\": " + Number(placed ? item->line : 0) +
             ", \"column\": " + Number(placed ? item->column : 0) +
             ", \"written\": " + (placed ? JsonString(item->written) : std::string("null")) +
             ", \"status_text\": null";
    }
    out += "}";
  }
  if (images) {
    for (size_t k = links.firstImage; k < links.firstAboveRoot; ++k) {
      const CheckedLink& link = links.links[k];
      LinkObject(out, first, indent, link, ", \"image\": true}");
    }
  }
  // Each reference above the site's root, then each one too long to be
  // checked, an object of its own: it names no item of the queue.
  for (size_t k = links.firstAboveRoot; k < links.firstFragment; ++k) {
    const CheckedLink& link = links.links[k];
    LinkObject(out, first, indent, link, link.aboveRoot ? ", \"above_root\": true}" : ", \"too_long\": true}");
  }
  // Each missing anchor, an object of its own after the queue's.
  for (size_t k = links.firstFragment; k < links.links.size(); ++k) {
    const CheckedLink& link = links.links[k];
    LinkObject(out, first, indent, link, ", \"fragment\": " + JsonString(link.fragment) + "}");
  }
  out += first ? "]" : "\n" + indent + "]";
  return out + (indent.empty() ? "\n" : "");
}
