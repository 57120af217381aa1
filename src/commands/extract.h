// Commands x, e, t and p: walk the archive and decode each selected member.
#pragma once
#include <cstdio>

#include "coding/melt_ahead.h"

struct EntryHeader;
// One run of the command over an archive (extract.cpp).
struct Extraction;

void extract_archive();
// ahead: the member's data was decoded already in a run (see melt_ahead.h); archive is not
// read. A member of a run without data to decode (MELT_NOTHING) comes with neither.
void extract_member(Extraction* run, FILE* archive, const EntryHeader* header, const MeltMember* ahead = nullptr);
// How extract_member decodes the member when it is taken into a run: MELT_NOTHING when it
// never reads the member's data (a directory, a refused member, a method it cannot
// extract); false when the member is decoded in turn.
bool run_method_of(const EntryHeader* header, MeltMethod* method, const pemrix::StaticHuffmanParams** params);
// Under x and e, for a member taken into a run of the workers: the plan of its file (see
// commands/ahead_file.h), which a worker may make as it decodes the member, or nullptr for
// a member that makes nothing in turn. deliver_member_file is the run's deliver;
// finish_member_file lets the plan go after the member's turn.
void* plan_member_file(Extraction* run, const EntryHeader* header, MeltMethod method);
// Whether as many files as may be wait to be made ahead: the walk finishes members first.
bool member_files_full(const Extraction* run);
void deliver_member_file(const MeltMember& member, void* context);
void finish_member_file(void* context);
