// The CI writers over links made of the input (every text any bytes), each
// output read back by a strict reader: the SARIF log by the JSON reader and
// as a baseline, which must know every failure it holds; the JUnit report by
// a well-formedness check of XML 1.0 that decodes it, whose test case names
// must be the targets as the writer promises; the Markdown page line by line,
// its table rows keeping their cells. No output shows a control.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ci/ci-internal.h"
#include "ci/ci.h"
#include "ci/json-reader.h"

using clireport::JsonValue;
using fuzzsupport::Require;

namespace {

std::string ReadBack(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  Require(f != nullptr, "an output cannot be read back");
  std::string text;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

bool IsLayout(char32_t cp) { return cp == '\t' || cp == '\n' || cp == '\r'; }

// No control but tabs and line ends, and well-formed UTF-8.
void RequireShown(const std::string& text, bool layout, const char* what) {
  clireport::ForEachCodePoint(text, [&](char32_t cp, size_t at, size_t len) {
    Require(!(cp == 0xFFFD && len == 1), what);
    Require(!clireport::IsControl(cp) || (layout && IsLayout(cp)), what);
    (void)at;
  });
}

void Texts(const JsonValue& v, std::vector<std::string>* out) {
  for (const auto& m : v.members) {
    if (m.key == "text" && m.value.IsString()) out->push_back(m.value.text);
    Texts(m.value, out);
  }
  for (const JsonValue& item : v.items) Texts(item, out);
}

/// A strict reader of the XML the JUnit writer makes: a declaration,
/// elements, attributes in double quotes, character data and the five named
/// and the numeric references; every character one XML 1.0 allows. It keeps
/// the name attribute of each testcase element, decoded.
class XmlReader {
 public:
  explicit XmlReader(const std::string& text) : t_(text) {}

  bool Read() {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (t_.compare(0, decl.size(), decl) != 0) return false;
    p_ = decl.size();
    Space();
    if (!Element()) return false;
    Space();
    return p_ == t_.size();
  }

  std::vector<std::string> names;  // of the testcase elements

 private:
  static bool NameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  }
  static bool XmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
  }
  void Space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\t' || t_[p_] == '\r')) ++p_;
  }
  bool Name(std::string* out) {
    const size_t start = p_;
    while (p_ < t_.size() && NameChar(t_[p_])) ++p_;
    *out = t_.substr(start, p_ - start);
    return !out->empty();
  }
  // One character of text or of an attribute value, decoded into `out`.
  bool Char(std::string* out, bool attribute) {
    const auto c = static_cast<unsigned char>(t_[p_]);
    if (c == '<' || (attribute && c == '"')) return false;
    if (c == '&') {
      const size_t end = t_.find(';', p_);
      if (end == std::string::npos) return false;
      const std::string ref = t_.substr(p_ + 1, end - p_ - 1);
      char32_t cp = 0;
      if (ref == "amp") cp = '&';
      else if (ref == "lt") cp = '<';
      else if (ref == "gt") cp = '>';
      else if (ref == "quot") cp = '"';
      else if (ref == "apos") cp = '\'';
      else if (ref.size() > 1 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        const std::string digits = ref.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 7) return false;
        for (char d : digits) {
          const int v = d >= '0' && d <= '9' ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                      : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
          if (v < 0) return false;
          cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v);
        }
      } else {
        return false;
      }
      if (!XmlChar(cp)) return false;
      clireport::AppendUtf8(out, cp);
      p_ = end + 1;
      return true;
    }
    // A literal character: well-formed UTF-8 that XML allows.
    bool ok = true;
    size_t len = 0;
    clireport::ForEachCodePoint(t_.substr(p_, 4), [&](char32_t cp, size_t at, size_t n) {
      if (at != 0) return;
      len = n;
      ok = !(cp == 0xFFFD && n == 1) && XmlChar(cp);
    });
    if (!ok) return false;
    out->append(t_, p_, len);
    p_ += len;
    return true;
  }
  bool Element() {
    if (p_ >= t_.size() || t_[p_] != '<') return false;
    ++p_;
    std::string tag;
    if (!Name(&tag)) return false;
    std::string name;
    for (;;) {
      const size_t before = p_;
      Space();
      if (p_ < t_.size() && (t_[p_] == '/' || t_[p_] == '>')) break;
      if (p_ == before) return false;  // attributes are set apart by white space
      std::string key, value;
      if (!Name(&key) || p_ + 1 >= t_.size() || t_[p_] != '=' || t_[p_ + 1] != '"') return false;
      p_ += 2;
      while (p_ < t_.size() && t_[p_] != '"') {
        if (!Char(&value, true)) return false;
      }
      if (p_ >= t_.size()) return false;
      ++p_;
      if (key == "name") name = value;
    }
    if (tag == "testcase") names.push_back(name);
    if (t_.compare(p_, 2, "/>") == 0) {
      p_ += 2;
      return true;
    }
    ++p_;  // '>'
    std::string text;
    while (p_ < t_.size() && t_.compare(p_, 2, "</") != 0) {
      if (t_[p_] == '<') {
        if (!Element()) return false;
      } else {
        if (t_.compare(p_, 3, "]]>") == 0) return false;
        if (!Char(&text, false)) return false;
      }
    }
    std::string closing;
    if (p_ >= t_.size()) return false;
    p_ += 2;
    if (!Name(&closing) || closing != tag || p_ >= t_.size() || t_[p_] != '>') return false;
    ++p_;
    RequireShown(text, true, "a control in JUnit's text");
    return true;
  }

  const std::string& t_;
  size_t p_ = 0;
};

// A text as the JUnit writer promises to give it back: each control (a tab
// and a line end aside), each byte that is not UTF-8 and U+FFFE, U+FFFF as
// U+FFFD.
std::string AsJUnitGivesIt(const std::string& text) {
  std::string out;
  clireport::ForEachCodePoint(text, [&](char32_t cp, size_t at, size_t len) {
    const bool bad = (cp == 0xFFFD && len == 1) || (clireport::IsControl(cp) && !IsLayout(cp)) || cp == 0xFFFE ||
                     cp == 0xFFFF;
    if (bad) {
      clireport::AppendUtf8(&out, 0xFFFD);
    } else {
      out.append(text, at, len);
    }
  });
  return out;
}

// Unescaped '|' in a Markdown line.
size_t Cells(const std::string& line) {
  size_t n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '|') {
      ++n;
    }
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = fuzzsupport::Folder();
  FuzzedDataProvider in(data, size);
  RunFacts run;
  const bool local = in.ConsumeBool();
  const std::string start = local ? "Z:\\site\\" : "http://127.0.0.1:8000/";
  run.startUrl = start + "index.htm";
  run.startAddress = in.ConsumeRandomLengthString(40);
  if (local) run.startDirectory = start;
  run.french = in.ConsumeBool();
  run.toolVersion = "1.23";
  std::vector<CheckedLink> links;
  const int n = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < n; ++i) {
    CheckedLink link;
    // Most addresses lie below the start, as a site's do.
    const std::string below = in.ConsumeBool() ? start : "";
    link.address = in.ConsumeRandomLengthString(40);
    link.url = below + in.ConsumeRandomLengthString(40);
    link.referrer = in.ConsumeBool() ? "" : start + in.ConsumeRandomLengthString(40);
    link.location = LocationOf(link.referrer, run.startDirectory);
    link.kind = static_cast<LinkKind>(in.ConsumeIntegralInRange(0, kLinkKindCount - 1));
    link.image = in.ConsumeBool();
    link.result = in.ConsumeIntegralInRange(0, 999);
    link.statusText = in.ConsumeRandomLengthString(40);
    link.written = in.ConsumeRandomLengthString(40);
    link.line = in.ConsumeIntegralInRange(0, 5);
    link.column = in.ConsumeIntegralInRange(0, 5);
    link.depth = in.ConsumeIntegralInRange(0, 3);
    links.push_back(std::move(link));
  }
  size_t failing = 0;
  for (const CheckedLink& link : links) failing += KindIsFailure(link.kind) ? 1 : 0;

  // SARIF: strict JSON, messages without controls, and read back as a
  // baseline that holds every failure and knows each of this run's.
  std::string error;
  const std::string sarif = dir + "/out.sarif";
  Require(WriteSarif(sarif.c_str(), links, run, nullptr, &error), "SARIF not written");
  JsonValue log;
  Require(clireport::ParseJson(ReadBack(sarif), &log, &error), "SARIF is not JSON");
  std::vector<std::string> texts;
  Texts(log, &texts);
  for (const std::string& text : texts) RequireShown(text, false, "a control in a SARIF message");
  Baseline baseline;
  Require(LoadBaseline(sarif.c_str(), &baseline, &error), "SARIF is not read back as a baseline");
  Require(baseline.failures.size() == failing, "SARIF does not hold every failure");
  size_t k = 0;
  for (const CheckedLink& link : links) {
    if (!KindIsFailure(link.kind)) continue;
    const CheckedLink& back = baseline.failures[k++];
    Require(back.kind == link.kind, "a failure of another kind read back");
    Require(back.url == clireport::ValidUtf8(clireport::TargetOf(link)), "a target read back otherwise");
    Require(back.referrer == clireport::ValidUtf8(link.referrer), "a referring page read back otherwise");
    Require(back.written == clireport::ValidUtf8(link.written), "a reference read back otherwise");
  }
  const BaselineCompare same = CompareWithBaseline(links, baseline, run);
  Require(same.newFailures == 0 && same.fixed.empty(), "a run does not know its own SARIF");
  Require(same.known == static_cast<int>(failing), "a run's failures are not all known from its SARIF");

  // JUnit: well-formed, a test case per link, named by its target.
  const std::string junit = dir + "/out.xml";
  Require(WriteJUnit(junit.c_str(), links, run, &baseline, &error), "JUnit not written");
  const std::string xml = ReadBack(junit);
  XmlReader reader(xml);
  Require(reader.Read(), "JUnit is not well-formed XML");
  Require(reader.names.size() == links.size(), "JUnit has not a test case per link");
  for (size_t i = 0; i < links.size(); ++i) {
    Require(reader.names[i] == AsJUnitGivesIt(clireport::ShownTarget(links[i], run.startDirectory)),
            "a test case named otherwise than its target");
  }

  // Markdown: no control, and every row of a table has its cells.
  const std::string md = dir + "/out.md";
  Require(WriteMarkdown(md.c_str(), links, run, &baseline, &error), "Markdown not written");
  const std::string page = ReadBack(md);
  RequireShown(page, true, "a control in Markdown");
  Require(page.find_first_of("\t\r") == std::string::npos, "a tab or a carriage return in Markdown");
  size_t cells = 0;
  size_t from = 0;
  while (from < page.size()) {
    size_t end = page.find('\n', from);
    if (end == std::string::npos) end = page.size();
    const std::string line = page.substr(from, end - from);
    if (line.empty() || line[0] != '|') {
      cells = 0;
    } else if (cells == 0) {
      cells = Cells(line);
    } else {
      Require(Cells(line) == cells, "a Markdown row with another number of cells");
    }
    from = end + 1;
  }
  return 0;
}
