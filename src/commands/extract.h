// Commands x, e, t and p: walk the archive and decode each selected member.
#pragma once
#include <cstdio>

struct EntryHeader;
struct MeltJob;

void extract_archive();
// ahead: the member's data was decoded already (see melt_ahead.h); archive is not read.
void extract_member(FILE* archive, const EntryHeader* header, const MeltJob* ahead = nullptr);
