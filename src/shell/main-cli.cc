// lintrove-cli: the crawl from a terminal.
#include "shell/cli.h"

int main(int argc, char** argv) { return CliMain(argc, argv); }
