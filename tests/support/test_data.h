// Test data made from a seed: the same bytes on every run and machine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// Bytes drawn uniformly from the first alphabet values: incompressible at 256.
Bytes noise(size_t size, uint32_t seed = 1, int alphabet = 256);
// Words from a small vocabulary, with numbers and line ends: compresses well.
Bytes words(size_t size, uint32_t seed = 1);
// Text with line ends in every position that matters to text mode: runs of LFs, CR LF
// pairs, lone CRs, the 0x1A end-of-file mark.
Bytes line_end_text(size_t size, uint32_t seed);
// The line followed by a number and a line end, again and again, cut to total bytes.
Bytes repeated_lines(const std::string& line, size_t total);

}  // namespace testing_support
