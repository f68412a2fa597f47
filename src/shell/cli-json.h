// lintrove-cli's JSON output: the queue, one object per item.
#pragma once

#include <string>
#include <vector>

#include "shell/cli-items.h"

// Writes the queue (LB) as a JSON array, one object per item in queue order,
// with the keys address, url, referrer, depth and result; `items` holds what
// the run kept of each item it checked (by index). Returns false with errno
// set when the file cannot be written.
bool WriteQueueJson(const char* path, const std::vector<CliItem>& items);

// `text` as a JSON string literal: quotes, backslashes and control characters
// escaped, invalid UTF-8 replaced by U+FFFD.
std::string JsonString(const std::string& text);
