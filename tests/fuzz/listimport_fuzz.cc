// The list import over a list file made of the input; its first byte is the
// column. Whatever the file holds, the queue gets start items whose text can
// take an annotation, with no tab or line end in it.
#include <cstdint>
#include <string>

#include "engine/listbox.h"
#include "state/globals.h"
#include "fuzz_support.h"
#include "inputs/listimport.h"
#include "shell/startup.h"

using fuzzsupport::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string list = fuzzsupport::Folder() + "/list.csv";
  static const bool ready = [] {
    StartupInit();
    fuzzsupport::OpenQueue();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  fuzzsupport::WriteBytes(list, data + 1, size - 1);
  LB->ClearList();
  Require(ImportList(list.c_str(), data[0] % 8) == 0, "a list that exists did not read");
  const int count = LB->GetCount();
  Require(count >= 0 && count <= nMaxQueue, "the queue's size");
  for (int i = 0; i < count; ++i) {
    const int len = LB->GetStringLength(i);
    std::string text(static_cast<size_t>(len) + 1, '\0');
    LB->GetString(text.data(), i);
    text.resize(static_cast<size_t>(len));
    Require(!text.empty() && text.size() <= kMaxQueuedText, "an item too long for its annotation");
    Require(text.find_first_of("\t\r\n") == std::string::npos, "an item with a tab or a line end");
    Require(LB->GetItemData(i) == PackData(kStartItem, false), "an item that is no start item");
  }
  return 0;
}
