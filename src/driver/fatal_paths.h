// The two ways a run ends early, fatal errors and interrupting signals, and the removal of
// the temporary archive that both make.
#pragma once

// Registers the removal of the files still under a temporary name (the temporary archive,
// its copy beside the archive, an extracted file) as a clean-up step of the fatal path,
// and on_interrupt as the handler of the interrupting signals.
void install_fatal_paths();
// Handler of SIGINT (and SIGTERM, SIGHUP): the fatal path with "Interrupt.".
void on_interrupt(int signal_number);
