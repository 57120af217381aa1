// Command c with a method and no file arguments: every member of the archive rewritten in
// the method and header level of the settings (an archive converted).
#pragma once
#include <cstdio>
#include <vector>

#include "commands/rewrite_merge.h"

// True when the command line asks for a conversion (c, a method, no file arguments).
bool converting_archive();
// Writes every member of old_archive anew into new_archive: decoded, checked by its CRC and
// coded again (a directory member gets a header of the new level). False after a report when
// a member cannot be converted (damaged data, a method that cannot be decoded, a name or size
// the new header cannot hold): the caller then leaves the archive as it was. names: the
// rewrite's, which name both archives in the messages.
struct RewriteNames;
bool convert_archive(FILE* old_archive, const std::vector<OldMember>& members, FILE* new_archive,
                     const RewriteNames& names);
