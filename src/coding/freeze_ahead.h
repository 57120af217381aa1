// Files compressed ahead of the merge on worker threads. Before the merge starts, it names
// the files it expects to add, in the order it will add them; the workers read each whole
// into memory and compress it there, while no more than a fixed budget of results waits.
// When the merge comes to a file it takes the result (waiting for it if need be) and
// writes it exactly as if it had compressed the file itself; a file it was not told of,
// or one whose result was given up, it compresses itself. Results the merge passes by are
// dropped. Nothing here prints, touches the archive or reads the settings, so the archive,
// the messages and the progress lines are those of the sequential path.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/pemrix_engine.h"
#include "platform/host.h"

struct FrozenFile {
    int open_error;               // the error code of a failed open, else 0 (nothing else is set)
    FileStatus opened;            // the status of the file opened
    int read_error;               // the error code of a failed read, else 0
    bool changed;                 // not the size or time it was expected with (nothing else is set)
    // The member's data when it is stored: the bytes read, in text mode with the CRs added
    // (kept only when they are the smaller form).
    std::vector<uint8_t> raw;
    std::vector<uint8_t> packed;  // the member's data in its method (dropped when raw is kept)
    pemrix::CodecResult result;   // crc, consumed (after the line-end conversion), produced
    uint16_t stored_crc;          // the CRC of raw, when it is kept
    int64_t progress;             // the last count the encoder reported to its observer
};

// PEMRIX_THREADS when it holds a number from 1 to 256, else the processors the process may
// run on (its affinity mask).
int coding_threads();
// The largest file worth compressing ahead in method_id (bigger ones are compressed when
// their turn comes, so the waiting results stay within the budget, and a file of the
// chunked methods long enough to fill every thread gets them all).
int64_t largest_file_ahead(const char* method_id);

// Starts workers (none for fewer than two threads: every file is compressed in turn) that
// code in method_id ("-lh1-", or "-lh4-" to "-lh7-" at effort).
void freeze_ahead_start(int threads, bool text_mode, const char* method_id, int effort);
// The next file the merge expects to add, with its status when it was looked at: no more
// than that size is read, and a file that is no longer of that size and time is given up.
void freeze_ahead_expect(const char* path, const FileStatus& seen);
// The result for path, taken out; nullptr when path is not among the files still expected.
// Files expected before it are dropped.
std::unique_ptr<FrozenFile> freeze_ahead_take(const char* path);
// The same work on the calling thread with the encoders it keeps (encoders_of_thread): the
// file read whole and compressed in memory, so that its member is written in one go.
std::unique_ptr<FrozenFile> freeze_in_turn(const char* path, const FileStatus& seen, bool text_mode,
                                           const char* method_id, int effort);
// The largest file freeze_in_turn is used for; a longer one is coded from its stream.
constexpr int64_t LARGEST_FILE_IN_TURN = 256 << 10;
// The bytes that results waiting or being made count against the budget now (0 when every
// expected file was taken or passed by and no worker still runs).
int64_t freeze_ahead_held();
// Stops the workers and drops what is left.
void freeze_ahead_stop();
