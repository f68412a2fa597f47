// Included once by each test binary that builds Qt widgets: points
// LeakSanitizer at the suppressions for the libraries below Qt
// (tests/lsan-qt.supp). An LSAN_OPTIONS of the environment still wins.
#pragma once

extern "C" const char* __lsan_default_options() {
  return "suppressions=" LINTROVE_SOURCE_DIR "/tests/lsan-qt.supp";
}
