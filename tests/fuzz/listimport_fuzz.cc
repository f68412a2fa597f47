// The list import over a list file made of the input; its first byte is the
// column. Whatever the file holds, the queue gets start items whose text can
// take an annotation, with no tab or line end in it.
#include <cstdint>
#include <iterator>
#include <string>

#include "engine/globals.h"
#include "engine/listbox.h"
#include "fuzz_support.h"
#include "inputs/listimport.h"
#include "platform/dialog.h"
#include "shell/startup.h"

using fuzzsupport::Require;

namespace {

constexpr int kQueueId = 300;
const plat::ControlTemplate kQueueControls[] = {
    {kQueueId, plat::ControlKind::ListBox, plat::LBS_USETABSTOPS, "", 0, 0, 100, 100},
};
const plat::DialogTemplate kQueueDialog = {
    "FUZZ_LIST_QUEUE", "queue", 0, 0, 100, 100, "Sans", 8, kQueueControls, std::size(kQueueControls)};

plat::LRESULT QueueProc(plat::HWND, plat::UINT, plat::WPARAM, plat::LPARAM) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string list = fuzzsupport::Folder() + "/list.csv";
  static const bool ready = [] {
    StartupInit();
    plat::RegisterDialogTemplate(&kQueueDialog);
    plat::HWND dlg = plat::CreateDialogParam(nullptr, kQueueDialog.name, nullptr, QueueProc, 0);
    Require(dlg != nullptr, "no queue");
    LB = new ListBox(dlg, kQueueId);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  fuzzsupport::WriteBytes(list, data + 1, size - 1);
  LB->ClearList();
  Require(ImportList(list.c_str(), data[0] % 8) == 0, "a list that exists did not read");
  const int count = LB->GetCount();
  Require(count >= 0 && count <= kMaxQueueItems, "the queue's size");
  for (int i = 0; i < count; ++i) {
    const int len = LB->GetStringLength(i);
    std::string text(static_cast<size_t>(len) + 1, '\0');
    LB->GetString(text.data(), i);
    text.resize(static_cast<size_t>(len));
    Require(!text.empty() && text.size() <= kMaxQueuedText, "an item too long for its annotation");
    Require(text.find_first_of("\t\r\n") == std::string::npos, "an item with a tab or a line end");
    Require(LB->GetItemData(i) == 0xFFFF0000u, "an item that is no start item");
  }
  return 0;
}
