// Shared pieces of the archive-format tests: a fixed time zone, fresh settings, raw
// header bytes, and streams over byte vectors.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "../engine/io_streams.h"
#include "base/settings.h"
#include "format/header.h"
#include "test_support.h"

namespace format_fixtures {

using testing_support::Bytes;
using io_streams::stream_contents;
using io_streams::stream_holding;

inline void use_time_zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// Every test starts from the start values of the settings, in UTC.
struct FormatTest : ::testing::Test {
    void SetUp() override {
        reset_settings();
        use_time_zone("UTC");
        errno = 0;
    }
};

// The fields of one header as they lie in the archive; name_length overrides the stored
// name length byte (to make it disagree with the bytes that follow).
struct RawHeader {
    std::string method = "-lh0-";
    uint32_t packed_size = 0;
    uint32_t original_size = 0;
    uint32_t dos_stamp = 0x14CF73CF;  // 1990-06-15 14:30:30
    uint16_t attribute = 0x20;
    std::string name = "a.txt";
    Bytes tail;                       // the bytes after the name: CRC, extension area
    int name_length = -1;
    int checksum_delta = 0;
};

inline void put_le(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back((uint8_t)(value >> (8 * i)));
}

// Size byte, checksum and header bytes (without member data).
inline Bytes header_bytes(const RawHeader& h) {
    Bytes body(h.method.begin(), h.method.end());
    put_le(body, h.packed_size, 4);
    put_le(body, h.original_size, 4);
    put_le(body, h.dos_stamp, 4);
    put_le(body, h.attribute, 2);
    body.push_back((uint8_t)(h.name_length >= 0 ? h.name_length : (int)h.name.size()));
    body.insert(body.end(), h.name.begin(), h.name.end());
    body.insert(body.end(), h.tail.begin(), h.tail.end());
    unsigned sum = 0;
    for (uint8_t b : body) sum += b;
    Bytes out;
    out.push_back((uint8_t)body.size());
    out.push_back((uint8_t)(sum + h.checksum_delta));
    for (uint8_t b : body) out.push_back(b);
    return out;
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The outcome of read_header on a stream holding bytes: its result, the warnings it
// printed, the position it left the stream at. The record starts filled with garbage.
struct HeaderRead {
    bool accepted;
    std::string messages;
    long position;
};

inline HeaderRead read_one_header(const Bytes& bytes, EntryHeader* header) {
    FILE* stream = stream_holding(bytes);
    HeaderWalk walk("");
    std::memset(header, 0x5A, sizeof *header);
    ::testing::internal::CaptureStderr();
    bool accepted = read_header(stream, header, &walk);
    HeaderRead result{accepted, ::testing::internal::GetCapturedStderr(), std::ftell(stream)};
    std::fclose(stream);
    return result;
}

// What an action prints on standard output.
template <typename Action>
std::string printed_by(Action action) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace format_fixtures
