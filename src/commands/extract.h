// Commands x, e, t and p: walk the archive and decode each selected member.
#pragma once
#include <cstdio>

struct EntryHeader;

void extract_archive();
void extract_member(FILE* archive, const EntryHeader* header);
