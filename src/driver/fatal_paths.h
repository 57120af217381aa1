// The two ways a run ends early, fatal errors and interrupting signals, and the removal of
// the temporary archive that both make.
#pragma once

// Registers remove_temp_archive as the fatal path's clean-up and on_interrupt as the
// handler of the interrupting signals.
void install_fatal_paths();
// Removes the temporary archive of a rewrite when one is being written, and every other
// file still under a temporary name (an extracted file, a copy of the new archive).
void remove_temp_archive();
// Handler of SIGINT (and SIGTERM, SIGHUP): the fatal path with "Interrupt.".
void on_interrupt(int signal_number);
