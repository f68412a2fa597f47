// An engine file that reaches into the command line: the check must refuse it.
#include "cli/cli.h"
