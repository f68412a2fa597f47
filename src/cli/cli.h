// The command-line front end: fills the dialog's controls from the
// arguments, presses Start and waits. Returns the process exit status.
#pragma once

int CliMain(int argc, char** argv);
