// The scanner's speed on large pages (plain, and as documentation
// generators write them), and the queue's duplicate test with 60,000 items.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "base/bstr.h"
#include "engine/controls.h"
#include "engine/listbox.h"
#include "engine/pagecheck.h"
#include "platform/dialog.h"
#include "shell/maindlg.h"
#include "shell/startup.h"
#include "state/globals.h"
#include "support/tempdir.h"

namespace {

struct HeadlessDialog {
  testsupport::TempDir dir;
  plat::HWND hdlg = nullptr;
  HeadlessDialog() {
    StartupInit();
    bstr::Copy(szIni, dir.File("LINTROVE.INI").c_str());
    plat::WritePrivateProfileString("Init", "URL", "", szIni);
    RegisterLintroveTemplates();
    hdlg = plat::CreateDialogParam(nullptr, kTemplateEnglish, nullptr, DlgCheck, 0);
  }
  ~HeadlessDialog() {
    plat::DestroyWindow(hdlg);
    delete LB;
    LB = nullptr;
    hDlg = nullptr;
  }
};

// A page of about 1 MiB: paragraphs of text, tags with attributes, and 5,000
// distinct links, some of them repeated.
std::string LargePage() {
  std::string page = "<html><head><title>Large</title></head><body>\n";
  for (int i = 0; page.size() < (1u << 20); ++i) {
    page += "<p class=\"text\">Lorem ipsum dolor sit amet, consectetur adipiscing elit; sed do "
            "eiusmod tempor incididunt ut labore et dolore magna aliqua.</p>\n";
    page += "<a href=\"section/page" + std::to_string(i % 5000) + ".htm\">link</a> ";
    page += "<img src=\"img/pic" + std::to_string(i % 50) + ".gif\" alt=\"\">\n";
  }
  return page + "</body></html>\n";
}

// Checks `page`, written to a local file, once per iteration with the
// queue emptied before each; with `sizing` its images are sized (and with
// more than one connection first hinted, external links being on).
void ScanLocalPage(benchmark::State& state, const std::string& page, bool sizing, int connections) {
  HeadlessDialog dialog;
  const std::string path = dialog.dir.File("page.htm");
  std::ofstream(path) << page;
  setenv("LINTROVE_DRIVE_C", dialog.dir.path().c_str(), 1);
  bstr::Copy(szBaseDom, "C:\\");
  bCLL = 1;
  bCEL = sizing ? 1 : 0;
  bCalcSize = sizing ? 1 : 0;
  nConnections = connections;
  CheckStatus = kRunning;
  for (auto _ : state) {
    LB->ClearList();
    LB->AddString("page.htm");
    szImage[0] = 0;
    CheckUrl("C:\\page.htm", 0, 1);
  }
  CheckStatus = kIdle;
  bCalcSize = 0;
  bCEL = 0;
  nConnections = kDefaultConnections;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
  state.counters["queued"] = LB->GetCount();
}

void BM_ScanLargeLocalPage(benchmark::State& state) { ScanLocalPage(state, LargePage(), false, 1); }
BENCHMARK(BM_ScanLargeLocalPage)->Unit(benchmark::kMillisecond);

// The same page with image sizes and external links on: with more than one
// connection each read is first passed over for its images (hinted to the
// look-ahead; this page's images are files, so nothing is fetched), with one
// it is not. The difference is that pass.
void BM_ScanLargeLocalPageSizingImages(benchmark::State& state) {
  ScanLocalPage(state, LargePage(), true, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ScanLargeLocalPageSizingImages)->ArgName("connections")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// A page of about 1 MiB as documentation generators write it: quoted
// attributes before every reference, character references, inline scripts
// and styles, srcset, comments; 5,000 distinct links.
std::string DocumentationPage() {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
      "<link rel=\"stylesheet\" href=\"_static/pygments.css?v=4f649999\" type=\"text/css\" />\n"
      "<script data-url_root=\"./\" id=\"documentation_options\" src=\"_static/documentation_options.js\">"
      "</script>\n<style>.highlight .hll { background-color: #ffffcc } a[href^=\"http\"] { color: red }</style>\n"
      "</head><body>\n";
  for (int i = 0; page.size() < (1u << 20); ++i) {
    page += "<div class=\"section\" id=\"s" + std::to_string(i) +
            "\">\n<p>Returns the value; see <a class=\"reference internal\" title=\"module.func (v1.0)\" "
            "href=\"library/page" + std::to_string(i % 5000) +
            ".html#module.func\"><code class=\"xref py py-func docutils literal notranslate\">"
            "<span class=\"pre\">func()</span></code></a> &amp; &lt;others&gt;.</p>\n";
    page += "<img alt=\"../_images/fig.png\" src=\"_images/fig" + std::to_string(i % 50) +
            ".png\" srcset=\"_images/fig" + std::to_string(i % 50) + ".png 1x, _images/fig@2x.png 2x\" />\n";
    if (i % 20 == 0) {
      page += "<script>var h = \"<a href='\" + x + \"'>\"; document.write(h);</script>\n"
              "<!-- <a href=\"old.html\"> -->\n";
    }
  }
  return page + "</body></html>\n";
}

void BM_ScanDocumentationPage(benchmark::State& state) { ScanLocalPage(state, DocumentationPage(), false, 1); }
BENCHMARK(BM_ScanDocumentationPage)->Unit(benchmark::kMillisecond);

void BM_DuplicateTest60000(benchmark::State& state) {
  HeadlessDialog dialog;
  char text[64];
  for (int i = 0; i < 60000; ++i) {
    bstr::Format(text, "dir%d/page%d.htm%s", i % 97, i, i % 2 ? "\tOk" : "");
    LB->AddString(text);
  }
  unsigned n = 0;
  for (auto _ : state) {
    // Half of the addresses looked up are present, half are new.
    bstr::Format(text, "DIR%u/page%u.htm", n % 97, (n * 7919u) % 120000u);
    benchmark::DoNotOptimize(LB->FindAddress(text, -1));
    ++n;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DuplicateTest60000);

void BM_AnnotateInPlace60000(benchmark::State& state) {
  HeadlessDialog dialog;
  char text[64];
  for (int i = 0; i < 60000; ++i) {
    bstr::Format(text, "dir/page%d.htm", i);
    LB->AddString(text);
  }
  int i = 0;
  for (auto _ : state) {
    int index = (i * 7919) % 60000;
    char item[300];
    LB->GetString(item, index);
    uint32_t data = LB->GetItemData(index);
    LB->DeleteString(index);
    LB->InsertString(item, index);
    LB->SetItemData(index, data | 1);
    ++i;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_AnnotateInPlace60000);

}  // namespace

BENCHMARK_MAIN();
