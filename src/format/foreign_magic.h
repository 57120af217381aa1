// Files of other formats by their first bytes, so that one given as an archive is named for
// what it is instead of being read as damaged member headers.
#pragma once
#include <cstddef>
#include <cstdint>

// The bytes a format check reads from the start of a file (a tar header's magic stands at
// 257).
constexpr size_t FOREIGN_MAGIC_BYTES = 512;

// "zip", "gzip", "xz", "bzip2", "zstd" or "tar" when the first length bytes of a file begin
// that way, nullptr otherwise. None of these starts like a member header (whose method has
// a '-' at the third and the seventh byte), so no archive of ours is taken for one.
const char* foreign_format(const uint8_t* bytes, size_t length);
