// The files of members decoded on the workers, made there too: where nothing stands at the
// member's name yet and its directory is there already, the worker that decodes a sound
// member makes, writes and dates its file at once; the walk keeps it when the member's
// turn comes. Everything the turn decides (a question, a message, a directory to make, a
// name to shorten) stays with the turn: a member whose file the worker did not make goes
// its way in turn from its decoded data. Files of members of different directories (or of
// one directory) are made side by side; two members of the same name never are.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/new_file.h"

struct AheadFile;
struct OutputFiles;

// The files of one extraction's members handed on and not finished yet, made ahead or not:
// their names and every level of the directories they are in. A member waits for its turn
// when an earlier one there could change what it finds: the same name, a directory of its
// name, or a file named like one of its directories.
struct AheadFiles {
    OutputFiles* output = nullptr;  // whose kept directories the files are made in
    std::unordered_multiset<std::string> names;
    std::unordered_multiset<std::string> directories;
    int in_turn = 0;  // members whose turn may make directories (and report them)
    std::unordered_set<AheadFile*> files;
    int makeable = 0;  // files a worker may make, not finished yet
    bool taken_back = false;
    // Set by a worker whose file could not be made for want of room on the disk.
    std::atomic<bool> making_stopped{false};
};

// The states of a planned file.
enum AheadState { AHEAD_PLANNED, AHEAD_MAKING, AHEAD_MADE, AHEAD_NOT_MADE, AHEAD_TAKEN_BACK };

struct AheadFile {
    AheadFiles* owner = nullptr;
    // Planned by the walk.
    bool may_make = false;  // the worker may make the file (else the turn does)
    bool in_turn = false;   // the turn may make the file's directories
    int directory = -1;     // kept for the file until it is finished (may_make)
    std::string leaf;       // the file's name there
    std::vector<std::string> names;        // the names it holds in flight
    std::vector<std::string> directories;  // and the levels of their directories
    std::vector<std::string> made_levels;  // the levels made for it, reported at its turn
    unsigned permissions = 0;
    int64_t mtime = 0;
    bool crc_present = false;
    uint16_t crc = 0;
    // Where the file stands, set by the worker (and by the walk when it takes files back).
    std::atomic<int> state{AHEAD_PLANNED};
    NewFile file{-1, -1, nullptr, -1};
};

// For a member handed on whose confined output name is name: holds the name in flight until
// finished, and lets a worker make the file where nothing decided in turn can come first
// (not when the directory is missing or unsafe, another member of the same name is still
// on its way, the name may need its short form, or too many directories are held). Walk only.
std::unique_ptr<AheadFile> plan_ahead_file(AheadFiles* ahead, const char* name, unsigned permissions, int64_t mtime,
                                           bool crc_present, uint16_t crc);
// For a directory member handed on (name confined, without the separator at its end or
// with it): nothing is made ahead, but it holds its levels in flight as a member whose turn
// makes directories.
std::unique_ptr<AheadFile> hold_ahead_directory(AheadFiles* ahead, const char* name);
// Whether as many files as may be are planned to be made ahead: the walk takes members
// back first (a plan now would leave the member to its turn).
bool ahead_files_full(const AheadFiles* ahead);
// On the worker, once the member is decoded: makes the file of the sound data (never of a
// damaged member) unless anything stands at the name. True when the file is complete.
bool make_ahead_file(AheadFile* file, const uint8_t* data, size_t size, uint16_t crc, bool damaged);
// The member's turn has come: the levels made for it are reported (before anything else
// of the member), and the file stays.
void report_ahead_directories(AheadFile* file);
// Whether the worker made the file (the member's turn keeps it).
bool ahead_file_made(const AheadFile* file);
// A file that could not be made for want of room on the disk stops the making ahead: from
// the next member's turn on, every file made ahead and not kept yet is taken back and the
// members go in turn, so that the disk is used member by member, in archive order, as in
// turn. Walk only; at the start of every member's turn.
void take_back_ahead_files_if_stopped(AheadFiles* ahead);
// The member's turn has come and the file stays.
void keep_ahead_file(AheadFile* file);
// Lets the directory and the name go, removing the file unless it was kept. Walk only.
void finish_ahead_file(AheadFile* file);
