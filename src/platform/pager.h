// A stream that feeds a pager program, and its close after which the pager has finished.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/host.h"

// Runs command through /bin/sh with its standard input reading from the returned stream.
// Only the direction of mode counts ("wb" and "w" are the same); no stream, and the
// system's reason, when the pager cannot be started.
OpenedStream pipe_open(const char* command, const char* mode);
// True once the pager of a stream from pipe_open for writing has stopped reading (it was
// quit before the end): what is written after that is dropped without an error.
bool pipe_reader_gone(FILE* stream);
// A stream for data on standard output whose reader may stop reading (head, a pager of
// the shell): from then on what is written is dropped without an error. Closing it leaves
// standard output open; what was printed on stdout before comes first.
FILE* standard_output_for_data();
// The system's reason for the first failed write of a stream from pipe_open or
// standard_output_for_data (while it is open), 0 when none failed. What would have been
// written after it is dropped.
int data_output_failure(FILE* stream);
// Whether the program that the pager command starts with is one the shell finds (on the
// PATH, or a builtin): 1 found, 0 not, -1 when that cannot be told (a word of shell syntax).
// program gets the word.
int pager_found(const char* command, std::string* program);
// Closes the stream and waits for the pager to end; its exit status, or -1.
int16_t pipe_close(FILE* stream);

// A pager or a reader of standard output that ends before it has read everything must not
// end the program by the broken-pipe signal (a rewrite cut there would lose the archive's
// name): writes to it then fail instead. The entry ignores the signal for the whole run;
// the previous handling comes back with allow_broken_pipe_signal. The pager itself is
// started with the usual handling.
void ignore_broken_pipe_signal();
void allow_broken_pipe_signal();
