#include "shell/cli.h"

#include <cstdio>

int CliMain(int, char**) {
  std::fputs("lintrove-cli: not built yet\n", stderr);
  return 2;
}
