// A run's start against a settings file with a long address history: the
// lock, the reads of the report number and the history, the fourteen values
// a start saves, and the one write at the unlock.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/winapi.h"
#include "support/tempdir.h"

namespace {

void BM_RunStartSavesOnce(benchmark::State& state) {
  testsupport::TempDir dir;
  const std::string ini = dir.File("LINTROVE.INI");
  const int entries = static_cast<int>(state.range(0));
  std::string text = "[Init]\nLogNumber=0\n[UrlList]\nUrlNumber=" + std::to_string(entries) + "\n";
  for (int i = 1; i <= entries; ++i) {
    text += "url" + std::to_string(i) + "=http://www.example.org/a/long/path/to/page/" + std::to_string(i) + ".htm\n";
  }
  testsupport::WriteWholeFile(ini, text);
  const char* const keys[] = {"Timeout", "bCLL", "bCEL", "bCalcSize", "bEx302", "bBLC",
                              "bBPC",    "bWLC", "ReportOpt", "szUser", "szPass"};
  for (auto _ : state) {
    plat::LockPrivateProfile(ini.c_str());
    unsigned n = plat::GetPrivateProfileInt("Init", "LogNumber", 0, ini.c_str());
    plat::WritePrivateProfileString("Init", "LogNumber", std::to_string((n + 1) % 100).c_str(), ini.c_str());
    for (const char* key : keys) plat::WritePrivateProfileString("Init", key, "1", ini.c_str());
    unsigned next = plat::GetPrivateProfileInt("UrlList", "UrlNumber", 0, ini.c_str()) + 1;
    plat::WritePrivateProfileString("UrlList", ("url" + std::to_string(next)).c_str(), "http://new.example/",
                                    ini.c_str());
    plat::WritePrivateProfileString("UrlList", "UrlNumber", std::to_string(next).c_str(), ini.c_str());
    plat::UnlockPrivateProfile(ini.c_str());
  }
}
BENCHMARK(BM_RunStartSavesOnce)->Arg(1000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
