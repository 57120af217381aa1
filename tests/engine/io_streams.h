// Streams over byte vectors for the engine's I/O tests: byte sources and sinks for the
// coders, and FILE streams for the commands' side of them.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "codec_streams.h"
#include "test_data.h"
#include "test_support.h"

namespace io_streams {

using testing_support::Bytes;
using testing_support::memory_sink;
using testing_support::memory_source;
using testing_support::MemorySink;
using testing_support::MemorySource;

// A byte source over all of data.
inline MemorySource source_over(const Bytes& data) {
    MemorySource source;
    source.data = data.data();
    source.size = data.size();
    return source;
}

// An anonymous file holding data, positioned at its start.
inline FILE* stream_holding(const Bytes& data) {
    FILE* f = std::tmpfile();
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::rewind(f);
    return f;
}

// Everything written to f so far (flushes it, leaves it at its end).
inline Bytes stream_contents(FILE* f) {
    std::fflush(f);
    long end = std::ftell(f);
    Bytes data(end > 0 ? (size_t)end : 0);
    std::rewind(f);
    if (!data.empty()) data.resize(std::fread(data.data(), 1, data.size(), f));
    std::fseek(f, 0, SEEK_END);
    return data;
}

// What the adding side of text mode makes of data: a CR before every LF.
inline Bytes with_cr_before_lf(const Bytes& data) {
    Bytes out;
    for (uint8_t b : data) {
        if (b == 0x0A) out.push_back(0x0D);
        out.push_back(b);
    }
    return out;
}

inline Bytes without(const Bytes& data, std::initializer_list<uint8_t> dropped) {
    Bytes out;
    for (uint8_t b : data) {
        bool drop = false;
        for (uint8_t d : dropped) drop = drop || b == d;
        if (!drop) out.push_back(b);
    }
    return out;
}

// Runs work with standard output sent to a file and returns what it printed.
inline std::string printed_by(const std::function<void()>& work) {
    std::fflush(stdout);
    FILE* capture = std::tmpfile();
    int saved = ::dup(1);
    ::dup2(::fileno(capture), 1);
    work();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::string text;
    std::rewind(capture);
    int c;
    while ((c = std::fgetc(capture)) != EOF) text.push_back((char)c);
    std::fclose(capture);
    return text;
}

}  // namespace io_streams
