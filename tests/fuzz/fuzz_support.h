// What the libFuzzer targets share: a private folder for the files they
// write, and a way to stop on a broken invariant that the fuzzer reports
// with the input that broke it.
#pragma once

#include <cstddef>
#include <string>

namespace fuzzsupport {

// A folder of this process under $TMPDIR (else /tmp), removed at exit.
const std::string& Folder();

// Replaces the file at `path` with the bytes given; aborts when it cannot.
void WriteBytes(const std::string& path, const void* data, size_t size);

// Stops the run with `what` on standard error when `ok` is false.
void Require(bool ok, const char* what);

// A dialog holding nothing but a list box, as the link queue LB.
void OpenQueue();

// Points every proxy variable at a closed port of 127.0.0.1 and clears
// no_proxy: any request made from an input fails at once, never waits on a
// name lookup or a far host.
void NoNetwork();

}  // namespace fuzzsupport
