// lintrove-cli's JSON output: the queue, one object per item, and the image
// checks when asked for.
#pragma once

#include <string>
#include <vector>

#include "ci/items.h"

// Writes the queue (`queue`, QueueValues) as a JSON array, one object per item in queue order,
// with the keys address, url, referrer, depth, result, then kind, line,
// column, written and status_text; `record` holds what the run kept of each
// item and `links` the links made of it (LinksOf). With `images`, each kept
// image check follows as an object of the same keys and "image": true; then
// each reference above the site's root, with "above_root": true, each one
// too long to be checked, with "too_long": true, and each missing anchor,
// with its "fragment". The
// file is replaced whole (see ReplaceFile). Returns false with `error` and
// errno set when it cannot be written.
bool WriteQueueJson(const char* path, const CliRecord& record, const CliLinks& links, const QueueValues& queue,
                    bool images, std::string* error);
// The same array as text, each line after the first led by `indent`; a line
// end follows only when `indent` is "".
std::string QueueJson(const CliRecord& record, const CliLinks& links, const QueueValues& queue, bool images,
                      const std::string& indent);

// `text` as a JSON string literal: quotes, backslashes and control characters
// escaped, invalid UTF-8 replaced by U+FFFD.
std::string JsonString(const std::string& text);
