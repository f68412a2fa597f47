// The cache file read and written back: whatever the input, reading it never
// crashes; an input that is not a good cache is set aside whole as FILE.bad;
// and what is written reads back without a complaint and writes the same
// bytes again.
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/bstr.h"
#include "engine/cache.h"
#include "fuzz_support.h"

using fuzzsupport::Require;

namespace {

bool g_setAside;
void Note(const char*) { g_setAside = true; }

std::string ReadAll(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, got);
    std::fclose(f);
  }
  return text;
}

// One run's read and write of the cache file.
std::string LoadAndSave(const std::string& path) {
  ResetCacheState();
  bstr::Copy(szCacheFile, path.c_str());
  pfnCacheNote = Note;
  g_setAside = false;
  CacheLoad();
  Require(CacheSave(), "the cache could not be written");
  return ReadAll(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzsupport::Folder() + "/answers.cache";
  std::remove((path + ".bad").c_str());
  fuzzsupport::WriteBytes(path, data, size);
  const std::string first = LoadAndSave(path);
  if (g_setAside) {
    Require(ReadAll(path + ".bad") == std::string(reinterpret_cast<const char*>(data), size),
            "the file set aside is not the file as it was");
  }
  const std::string second = LoadAndSave(path);
  Require(!g_setAside, "a cache the program wrote was set aside");
  Require(second == first, "a cache the program wrote does not read back as written");
  return 0;
}
