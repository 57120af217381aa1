/*
 * Builds test buffers from their arguments alone. Random choices come from a std::mt19937 seeded
 * anew in each call and reduced with %, because the standard distributions may give different
 * values in different libraries.
 */
#include "test_data.h"

#include <cstring>
#include <random>

namespace testing_support {

Bytes noise(size_t size, uint32_t seed, int alphabet) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& b : out) b = (uint8_t)(random() % (unsigned)alphabet);
    return out;
}

Bytes words(size_t size, uint32_t seed) {
    static const char* const VOCABULARY[] = {"archive", "member", "header", "window", "match",
                                             "literal", "tree", "frequency", "position", "interrupt",
                                             "backup", "temporary", "rename"};
    std::mt19937 random(seed);
    Bytes out;
    // One round adds at most 15 bytes (a 9-letter word, a space, 4 digits and a separator), so the
    // overshoot before the final cut fits.
    out.reserve(size + 32);
    while (out.size() < size) {
        const char* word = VOCABULARY[random() % 13];
        out.insert(out.end(), word, word + std::strlen(word));
        if (random() % 4 == 0) {
            std::string number = std::to_string(random() % 10000);
            out.push_back(' ');
            out.insert(out.end(), number.begin(), number.end());
        }
        out.push_back(random() % 9 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes line_end_text(size_t size, uint32_t seed) {
    static const uint8_t PIECES[] = {'a', 'b', ' ', 0x0A, 0x0A, 0x0D, 0x1A, 'z'};
    std::mt19937 random(seed);
    Bytes out(size);
    // LF is listed twice, so it comes up about twice as often as the other pieces.
    for (auto& b : out) b = PIECES[random() % sizeof PIECES];
    return out;
}

Bytes repeated_lines(const std::string& line, size_t total) {
    Bytes out;
    for (size_t i = 0; out.size() < total; ++i) {
        // The numbers run 0, 919, 838 and so on; 7919 shares no factor with 1000, so they repeat
        // only after 1000 lines.
        std::string text = line + " " + std::to_string(i * 7919 % 1000) + "\n";
        out.insert(out.end(), text.begin(), text.end());
    }
    out.resize(total);
    return out;
}

}  // namespace testing_support
