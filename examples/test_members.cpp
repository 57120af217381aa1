// test_members ARCHIVE: reads the members of an LZH archive with level-0 headers (the form
// Pemrix writes) and tests each one with the Pemrix engine: its data is decoded into memory
// and its CRC compared with the header's. One line per member; exit 0 when every member is
// good, 1 when one is not, 2 when the archive cannot be read.
#include <pemrix_engine.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t little_endian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// One member's header, as much of it as a test needs.
struct Member {
    char method[6];
    uint32_t packed_size;
    uint32_t original_size;
    std::string name;
    bool has_crc;
    uint16_t crc;
};

enum class Next { MEMBER, END, UNREADABLE };

// The header at the stream's position: its size byte H (0 ends the archive), a checksum,
// then H bytes: method, packed and original size, time stamp, attribute, level (offset 20),
// name length n, name, and the CRC when H - n is at least 22.
Next read_header(FILE* archive, Member* member, std::string* problem) {
    int size = std::fgetc(archive);
    if (size == EOF || size == 0) return Next::END;
    uint8_t header[257];
    header[0] = (uint8_t)size;
    if (std::fread(header + 1, 1, (size_t)size + 1, archive) != (size_t)size + 1) {
        *problem = "a header cut short";
        return Next::UNREADABLE;
    }
    if (size < 20 || header[20] != 0) {
        *problem = "a header that is not of level 0";
        return Next::UNREADABLE;
    }
    unsigned sum = 0;
    for (int i = 2; i < size + 2; ++i) sum += header[i];
    int name_length = header[21];
    if ((sum & 0xFF) != header[1] || name_length > size - 20) {
        *problem = "a damaged header";
        return Next::UNREADABLE;
    }
    std::memcpy(member->method, header + 2, 5);
    member->method[5] = '\0';
    member->packed_size = little_endian(header + 7, 4);
    member->original_size = little_endian(header + 11, 4);
    member->name.assign((const char*)header + 22, (size_t)name_length);
    member->has_crc = size - name_length >= 22;
    member->crc = member->has_crc ? (uint16_t)little_endian(header + 22 + name_length, 2) : 0;
    return Next::MEMBER;
}

// The engine's coders, made once and used for every member.
struct Coders {
    pemrix::Lh1DecoderOwner lh1{pemrix::lh1_decoder_new()};
    pemrix::Lz5DecoderOwner lz5{pemrix::lz5_decoder_new()};
    pemrix::StaticHuffmanDecoderOwner static_huffman{pemrix::static_huffman_decoder_new()};
    pemrix::StoredCopyOwner stored{pemrix::stored_copy_new()};
};

// Decodes packed into out (room for the original size); false for a method it does not know.
bool decode(Coders& coders, const Member& m, const std::vector<uint8_t>& packed, std::vector<uint8_t>& out,
            pemrix::CodecResult* result) {
    const std::string method = m.method;
    if (method == "-lh0-" || method == "-lz4-") {
        *result = pemrix::stored_copy_buffer(coders.stored.get(), packed.data(),
                                             packed.size() < out.size() ? packed.size() : out.size(), out.data(),
                                             out.size());
        // Stored data shorter than it claims is damaged.
        if (result->status == pemrix::CODEC_OK && packed.size() < out.size()) result->status = pemrix::CODEC_DAMAGED;
    } else if (method == "-lh1-") {
        *result = pemrix::lh1_decode_buffer(coders.lh1.get(), packed.data(), packed.size(), out.data(), out.size());
    } else if (method == "-lz5-") {
        *result = pemrix::lz5_decode_buffer(coders.lz5.get(), packed.data(), packed.size(), out.data(), out.size());
    } else if (const pemrix::StaticHuffmanParams* params = pemrix::static_huffman_params(m.method)) {
        *result = pemrix::static_huffman_decode_buffer(coders.static_huffman.get(), params, packed.data(),
                                                       packed.size(), out.data(), out.size());
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: test_members ARCHIVE  (Pemrix engine %s)\n", pemrix::engine_version_string());
        return 2;
    }
    FILE* archive = std::fopen(argv[1], "rb");
    if (archive == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    Coders coders;
    if (!coders.lh1 || !coders.lz5 || !coders.static_huffman || !coders.stored) {
        std::fprintf(stderr, "test_members: not enough memory\n");
        return 2;
    }
    int bad = 0;
    int members = 0;
    for (;;) {
        Member m;
        std::string problem;
        Next next = read_header(archive, &m, &problem);
        if (next == Next::END) break;
        if (next == Next::UNREADABLE) {
            std::fprintf(stderr, "%s: %s after %d members\n", argv[1], problem.c_str(), members);
            std::fclose(archive);
            return 2;
        }
        ++members;
        std::vector<uint8_t> packed(m.packed_size);
        packed.resize(std::fread(packed.data(), 1, packed.size(), archive));
        std::vector<uint8_t> out(m.original_size);
        pemrix::CodecResult result;
        const char* verdict;
        if (!decode(coders, m, packed, out, &result)) {
            verdict = "method not known here";
        } else if (result.status != pemrix::CODEC_OK) {
            verdict = pemrix::codec_status_name(result.status);
        } else if (m.has_crc && result.crc != m.crc) {
            verdict = "CRC error";
        } else {
            verdict = "ok";
        }
        if (std::strcmp(verdict, "ok") != 0) ++bad;
        std::printf("%s %s %u: %s\n", m.name.c_str(), m.method, m.original_size, verdict);
    }
    std::fclose(archive);
    std::printf("%d members, %d not good\n", members, bad);
    return bad == 0 ? 0 : 1;
}
