// The items lintrove-cli keeps, and their summary.
#include "shell/cli-items.h"

#include "engine/checkrun.h"
#include "engine/globals.h"
#include "engine/listbox.h"

void RecordCliItem(std::vector<CliItem>* items, int index, const char* url, plat::DWORD result) {
  if (index < 0 || LB == nullptr) return;
  // Entries the growth passes over stay unchecked: recording index 5 first makes six, with 0 to 4
  // left at checked false.
  if (static_cast<size_t>(index) >= items->size()) items->resize(static_cast<size_t>(index) + 1);
  CliItem& item = (*items)[static_cast<size_t>(index)];
  item.checked = true;
  item.url = url;
  item.result = result;
  const int len = LB->GetStringLength(index);
  // One char beyond the length leaves room for a terminating NUL, which the resize below cuts off.
  item.address.assign(len > 0 ? static_cast<size_t>(len) + 1 : 1, '\0');
  if (len > 0) LB->GetString(item.address.data(), index);
  item.address.resize(len > 0 ? static_cast<size_t>(len) : 0);
}

CliSummary Summarize(const std::vector<CliItem>& items, bool exclude302) {
  CliSummary s;
  for (const CliItem& item : items) {
    if (!item.checked) continue;
    if (item.result == kResultSkipped) {
      ++s.skipped;
      continue;
    }
    ++s.checked;
    // Results 200, 302 and 0 give one failure with exclude302 and two without.
    if (item.result != 200 && !(exclude302 && item.result == 302)) ++s.failed;
  }
  return s;
}
