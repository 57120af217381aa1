// The "-lh1-" codec as one process, the way the program's a and t commands run it:
//
//   codec_bench freeze SOURCE PACKED   compresses SOURCE into PACKED
//   codec_bench melt PACKED SIZE       decodes SIZE bytes from PACKED to the null device
//
// Prints the sizes and the CRC on standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "base/settings.h"
#include "coding/member_coding.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: codec_bench freeze SOURCE PACKED | melt PACKED SIZE\n");
        return 2;
    }
    reset_settings();
    settings_for_parsing().quiet = 1;
    settings_for_parsing().program_name = "codec_bench";
    if (std::strcmp(argv[1], "freeze") == 0) {
        FILE* source = std::fopen(argv[2], "rb");
        FILE* packed = std::fopen(argv[3], "wb");
        if (source == nullptr || packed == nullptr) return 1;
        std::fseek(source, 0, SEEK_END);
        int32_t size = (int32_t)std::ftell(source);
        std::rewind(source);
        NamedFiles named(argv[2], argv[3]);
        int32_t original = 0, packed_size = 0;
        uint16_t crc = freeze_member(source, packed, size, &original, &packed_size, argv[2]);
        std::fclose(source);
        if (std::fclose(packed) != 0) return 1;
        std::fprintf(stderr, "%d -> %d bytes, CRC %04X\n", original, packed_size, crc);
        return 0;
    }
    if (std::strcmp(argv[1], "melt") == 0) {
        FILE* packed = std::fopen(argv[2], "rb");
        FILE* null_output = std::fopen("/dev/null", "wb");
        if (packed == nullptr || null_output == nullptr) return 1;
        settings_for_parsing().test_only = 1;
        std::fseek(packed, 0, SEEK_END);
        int64_t packed_size = std::ftell(packed);
        std::rewind(packed);
        uint16_t crc = melt_lh1(MemberData{packed, packed_size, std::atol(argv[3]), argv[2], false}, null_output).crc;
        std::fclose(packed);
        std::fclose(null_output);
        std::fprintf(stderr, "CRC %04X\n", crc);
        return 0;
    }
    return 2;
}
