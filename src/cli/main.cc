// lintrove-cli: the crawl from a terminal.
#include "cli/cli.h"

int main(int argc, char** argv) { return CliMain(argc, argv); }
