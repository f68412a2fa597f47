// lintrove-cli's command line: the run options from their one table, the
// run lists, the tool's own options, and the outputs refused before anything
// starts.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "base/bstr.h"
#include "ci/ci-internal.h"
#include "ci/ci.h"
#include "cli/cli-internal.h"
#include "cli/shard.h"
#include "engine/cache.h"
#include "engine/options.h"
#include "platform/winapi.h"
#include "report/messages.h"
#include "version.h"

using namespace plat;

namespace cli {

// The help text: its head, a line per run option from the table, its end.
std::string UsageText() {
  constexpr size_t kColumn = 41;  // where the descriptions begin
  std::string text = MessageText(kMsgCliUsage);
  for (const RunOption& option : RunOptions()) {
    std::string line = std::string("  ") + option.flag +
                       (option.noFlag ? std::string(", ") + option.noFlag : std::string(" ") + option.metavar);
    line += line.size() + 2 <= kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + std::string(kColumn, ' ');
    text += line + MessageText(option.help) + "\n";
  }
  for (const RunList& list : RunLists()) {
    std::string line = std::string("  ") + list.flag + " " + list.valueName;
    line += line.size() + 2 <= kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + std::string(kColumn, ' ');
    text += line + MessageText(list.help) + "\n";
  }
  return text + MessageText(kMsgHelpShards) + MessageText(kMsgCliUsageEnd) + MessageText(kMsgHelpMerge);
}

bool ParseNumber(const char* option, const char* text, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (text[0] == 0 || *end != 0 || errno != 0 || value < 0 || value > max) {
    Err(MessageText(kMsgCliBadNumber), option, text);
    return false;
  }
  *out = value;
  return true;
}

// The file an output name stands for: the real path of an existing regular
// file (through any symbolic link, which is written through), the real
// directory and the name of one not made yet; "" for what is written through
// a descriptor, a device or a pipe, where two outputs follow one another
// and lose nothing.
std::string OutputFileKey(const char* path) {
  const std::string name = path;
  for (const char* stream : {"/dev/stdout", "/dev/stderr", "/dev/fd/", "/proc/self/fd/"}) {
    if (name.rfind(stream, 0) == 0) return "";
  }
  char real[PATH_MAX];
  struct stat st{};
  if (::stat(path, &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "";
    return ::realpath(path, real) != nullptr ? std::string(real) : name;
  }
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  if (::realpath(dir.c_str(), real) == nullptr) return name;
  return std::string(real) + "/" + name.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool SameOutputFile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  const std::string ka = OutputFileKey(a);
  return !ka.empty() && ka == OutputFileKey(b);
}

// Whether an environment variable's value turns its switch on: 1, yes, true
// or on, in any case.
bool EnvIsOn(const char* value) {
  for (const char* on : {"1", "yes", "true", "on"}) {
    if (strcasecmp(value, on) == 0) return true;
  }
  return false;
}

int ParseArguments(int argc, char** argv, Options* o) {
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Every argument that begins with a dash is an option, up to "--"; an
    // address that begins with one comes after "--".
    if (endOfOptions || a[0] != '-' || a[1] == 0) {
      if (o->address != nullptr) {
        Err(MessageText(kMsgCliExtraAddress), a);
        return 2;
      }
      o->address = a;
      continue;
    }
    if (std::strcmp(a, "--") == 0) {
      endOfOptions = true;
      continue;
    }
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        Err(MessageText(kMsgCliMissingArgument), a);
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    long n = 0;
    bool on = false;
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      const std::string usage = UsageText();
      Out(usage.data(), usage.size());
      return -1;
    } else if (std::strcmp(a, "--version") == 0) {
      const std::string version =
          std::string("lintrove-cli ") + LINTROVE_VERSION + "\nlibcurl " + HttpLibraryVersionText() + "\n";
      Out(version.data(), version.size());
      return -1;
    } else if (const RunOption* option = FindRunFlag(a, &on)) {
      if (option->text != nullptr) {
        // A text: --x VALUE; a folder is named by its absolute path, as the
        // settings keep it for later runs from anywhere.
        if (!value(&v)) return 2;
        std::string text = v;
        if (std::strcmp(option->metavar, "DIR") == 0 && v[0] != 0) {
          char real[PATH_MAX];
          struct stat st{};
          text = ::realpath(v, real) != nullptr && ::stat(real, &st) == 0 && S_ISDIR(st.st_mode) ? real : "";
        }
        // A published address is a web site's.
        const bool web = bstr::StartsNoCase(v, "http://") || bstr::StartsNoCase(v, "https://");
        if (std::strcmp(option->metavar, "URL") == 0 && v[0] != 0 && !web) text.clear();
        if (text.size() >= kRunTextCap || (text.empty() && v[0] != 0)) {
          Err(MessageText(kMsgCliBadValue), a, v);
          return 2;
        }
        o->runTexts.emplace_back(option, text);
        continue;
      }
      if (option->noFlag == nullptr) {
        // A number: --x N, within its range.
        if (!value(&v) || !ParseNumber(a, v, option->high, &n)) return 2;
        if (n < option->low) {
          Err(MessageText(kMsgCliBadNumber), a, v);
          return 2;
        }
        o->runValues.emplace_back(option, static_cast<int>(n));
        continue;
      }
      o->runFlags.emplace_back(option, on);
    } else if (const RunList* list = FindRunList(a)) {
      if (!value(&v)) return 2;
      // Refused before anything starts, with why.
      std::string why;
      RunPolicy scratch;
      const bool ok = std::strcmp(list->key, "Accept") == 0 ? AddAccepted(v, &scratch, &why)
                      : std::strcmp(list->key, "Warn") == 0 ? AddWarned(v, &scratch, &why)
                                                            : CheckRunListValue(*list, v, true, &why);
      if (!ok) {
        Err(MessageText(kMsgCliBadRule), a, why.c_str());
        return 2;
      }
      o->lists.emplace_back(list, v);
    } else if (std::strcmp(a, "--timeout") == 0) {
      if (!value(&v) || !ParseNumber(a, v, 86400, &n)) return 2;
      o->timeout = v;
    } else if (std::strcmp(a, "--user") == 0) {
      if (!value(&o->user)) return 2;
    } else if (std::strcmp(a, "--max-level") == 0) {
      if (!value(&v) || !ParseNumber(a, v, INT_MAX, &n)) return 2;
      o->maxLevel = n;
    } else if (std::strcmp(a, "--settings") == 0) {
      if (!value(&o->settings)) return 2;
    } else if (std::strcmp(a, "--save") == 0) {
      o->save = true;
    } else if (std::strcmp(a, "--read-only-settings") == 0) {
      o->readOnlySettings = true;
    } else if (std::strcmp(a, "--print") == 0) {
      o->print = true;
    } else if (std::strcmp(a, "--json") == 0) {
      if (!value(&o->json)) return 2;
    } else if (std::strcmp(a, "--json-images") == 0) {
      o->jsonImages = true;
    } else if (std::strcmp(a, "--sarif") == 0) {
      if (!value(&o->sarif)) return 2;
    } else if (std::strcmp(a, "--junit") == 0) {
      if (!value(&o->junit)) return 2;
    } else if (std::strcmp(a, "--markdown") == 0) {
      if (!value(&o->markdown)) return 2;
    } else if (std::strcmp(a, "--baseline") == 0) {
      if (!value(&o->baseline)) return 2;
    } else if (std::strcmp(a, "--start-list") == 0) {
      if (!value(&o->startList)) return 2;
    } else if (std::strcmp(a, "--shard") == 0) {
      if (!value(&v)) return 2;
      if (!ParseShard(v, &o->shard)) {
        Err(MessageText(kMsgCliBadShard), a, v);
        return 2;
      }
    } else if (std::strcmp(a, "--cache") == 0) {
      if (!value(&o->cache)) return 2;
    } else if (std::strcmp(a, "--no-cache") == 0) {
      o->noCache = true;
    } else if (std::strcmp(a, "--cache-size") == 0) {
      if (!value(&v) || !ParseNumber(a, v, LONG_MAX, &n)) return 2;
      o->cacheSize = v;
    } else if (std::strcmp(a, "--cache-max-age") == 0 || std::strcmp(a, "--cache-max-age-inside") == 0) {
      if (!value(&v)) return 2;
      int64_t age = 0;
      if (!ParseCacheAge(v, &age)) {
        Err(MessageText(kMsgCliBadAge), a, v);
        return 2;
      }
      (a[15] == 0 ? o->cacheMaxAge : o->cacheMaxAgeInside) = v;
    } else if (std::strcmp(a, "--quiet") == 0 || std::strcmp(a, "-q") == 0) {
      o->quiet = true;
    } else {
      Err(MessageText(kMsgCliBadOption), a);
      return 2;
    }
  }
  if (o->startList != nullptr) {
    if (o->address != nullptr) {
      Err(MessageText(kMsgCliListAndAddress), o->address);
      return 2;
    }
    o->address = o->startList;
  }
  if (o->address == nullptr || o->address[0] == 0) {
    Err("%s", MessageText(kMsgCliNoAddress));
    return 2;
  }
  if (o->shard.count > 0 && o->startList == nullptr && std::strchr(o->address, '#') == nullptr) {
    Err("%s", MessageText(kMsgCliShardNoList));
    return 2;
  }
  if (const char* env = std::getenv("LINTROVE_SETTINGS_READONLY"); env != nullptr && EnvIsOn(env)) {
    o->readOnlySettings = true;
  }
  if (o->save && o->readOnlySettings) {
    Err("%s", MessageText(kMsgCliSaveReadOnly));
    return 2;
  }
  if (o->jsonImages && o->json == nullptr) {
    Err("%s", MessageText(kMsgCliJsonImagesAlone));
    return 2;
  }
  // Two outputs in one file: the one written last would replace the other.
  const std::pair<const char*, const char*> outputs[] = {
      {"--json", o->json}, {"--sarif", o->sarif}, {"--junit", o->junit}, {"--markdown", o->markdown}};
  for (size_t i = 0; i < std::size(outputs); ++i) {
    for (size_t k = i + 1; k < std::size(outputs); ++k) {
      if (SameOutputFile(outputs[i].second, outputs[k].second)) {
        Err(MessageText(kMsgCliSameOutput), outputs[i].first, outputs[k].first, outputs[k].second);
        return 2;
      }
    }
  }
  // A name another user may have planted for an output is refused before
  // anything is fetched (and again when the output is written).
  const std::pair<const char*, const char*> written[] = {
      {"--json", o->json}, {"--sarif", o->sarif}, {"--junit", o->junit}, {"--markdown", o->markdown},
      {"--cache", o->noCache ? nullptr : o->cache}};
  for (const auto& [option, path] : written) {
    if (path == nullptr || path[0] == 0) continue;
    if (const OutputNameRisk risk = OutputNameRiskOf(path); risk != OutputNameRisk::kNone) {
      Err(MessageText(kMsgCliOutputFailed), clireport::OutputNotWritten(path, risk, EPERM).c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace cli
