// The settings file written and read back: the input's first part is a file
// as found on disk, the rest a series of operations on it (writes, deletions,
// locks), each ended by a zero byte. Every value written must read back as
// written (blanks trimmed, line breaks made blanks), in this process at once
// and from the disk afterwards.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "platform/winapi.h"

using fuzzsupport::Require;

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What a value reads back as: line breaks were written as blanks, blanks
// around it are not read, and a value is C text.
std::string ReadsAs(std::string v) {
  for (char& c : v) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  size_t from = v.find_first_not_of(" \t");
  if (from == std::string::npos) return "";
  return v.substr(from, v.find_last_not_of(" \t") - from + 1);
}

using Model = std::map<std::pair<std::string, std::string>, std::string>;

void Verify(const Model& model, const std::string& file, const char* where) {
  for (const auto& [name, value] : model) {
    char buf[4096];
    plat::GetPrivateProfileString(name.first.c_str(), name.second.c_str(), "\x01missing", buf, sizeof buf,
                                  file.c_str());
    Require(value.size() >= sizeof buf - 1 || buf == value, where);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned serial = 0;
  if (size == 0) return 0;
  // A new name for every input: a file's identity never has to tell one
  // input's file from the last one's.
  const std::string file = fuzzsupport::Folder() + "/s" + std::to_string(serial++) + ".ini";
  const size_t head = std::min<size_t>(size - 1, data[0] * 16u);
  fuzzsupport::WriteBytes(file, data + 1, head);

  Model model;
  int locks = 0;
  const char* p = reinterpret_cast<const char*>(data) + 1 + head;
  const char* end = reinterpret_cast<const char*>(data) + size;
  while (p < end) {
    const char* stop = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (stop == nullptr) stop = end;
    std::string op(p, stop);
    p = stop + (stop < end ? 1 : 0);
    if (op.empty()) continue;
    const char kind = op[0];
    // The fields after the kind: section, key and value, split at '|'.
    std::string fields[3];
    size_t at = 1;
    for (std::string& field : fields) {
      size_t bar = op.find('|', at);
      field = op.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
      at = bar == std::string::npos ? op.size() : bar + 1;
    }
    const std::string& section = fields[0];
    const std::string& key = fields[1];
    const std::string& value = fields[2];
    switch (kind) {
      case 'L':
        if (plat::LockPrivateProfile(file.c_str())) ++locks;
        break;
      case 'U':
        if (locks > 0) {
          --locks;
          plat::UnlockPrivateProfile(file.c_str());
        }
        break;
      case 'W':
        if (plat::WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), file.c_str())) {
          model[{Lower(section), Lower(key)}] = ReadsAs(value);
        }
        break;
      case 'D':
        if (plat::WritePrivateProfileString(section.c_str(), key.c_str(), nullptr, file.c_str())) {
          model.erase({Lower(section), Lower(key)});
        }
        break;
      case 'S':
        if (plat::WritePrivateProfileString(section.c_str(), nullptr, nullptr, file.c_str())) {
          for (auto it = model.begin(); it != model.end();) {
            it = it->first.first == Lower(section) ? model.erase(it) : std::next(it);
          }
        }
        break;
      default:
        break;
    }
    Verify(model, file, "a value written does not read back in this process");
  }
  while (locks-- > 0) plat::UnlockPrivateProfile(file.c_str());

  // Read from the disk, through a second name the process has no copy of.
  const std::string other = file + ".again";
  Require(::link(file.c_str(), other.c_str()) == 0 || model.empty(), "the file written is not there");
  Verify(model, other, "a value written does not read back from the disk");
  ::unlink(other.c_str());
  ::unlink(file.c_str());
  return 0;
}
