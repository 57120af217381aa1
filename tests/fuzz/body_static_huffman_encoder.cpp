/*
 * Encodes a file with the method, text mode, thread count and effort that the first two bytes
 * pick, then decodes the result with the engine's decoder and with the tests' plain one. Both
 * outputs must equal the archived form, which is built here directly from the input. The encoder's
 * status, counts, CRC and packed size are checked first, so a failure there is reported before any
 * decoding. The encoder and decoder objects are kept from one input to the next.
 */
#include <memory>

#include "archive_builder.h"
#include "codec_streams.h"
#include "coding/member_coding.h"
#include "engine/pemrix_engine.h"
#include "fuzz_bodies.h"
#include "plain_static_huffman.h"

namespace {

const char* const METHODS[] = {"-lh4-", "-lh5-", "-lh6-", "-lh7-"};
constexpr size_t HEAD = 2;

}  // namespace

bool fuzz_static_huffman_encoder(const uint8_t* data, size_t size) {
    if (size < HEAD) return true;
    static pemrix::StaticHuffmanEncoderOwner encoder(pemrix::static_huffman_encoder_new());
    static pemrix::StaticHuffmanDecoderOwner decoder(pemrix::static_huffman_decoder_new());
    const char* const method = METHODS[data[0] & 3];
    const pemrix::StaticHuffmanParams* params = pemrix::static_huffman_params(method);
    const bool text_mode = (data[0] & 4) != 0;
    const int threads = (data[0] & 8) != 0 ? 2 : 1;
    // Stays within 1 to 9: a byte of 0 gives 1, 8 gives 9, and 255 gives 4.
    const int effort = 1 + data[1] % 9;
    std::vector<uint8_t> archived;
    for (size_t i = HEAD; i < size; ++i) {
        // Every LF gets a CR, even one that already follows a CR.
        if (text_mode && data[i] == 0x0A) archived.push_back(0x0D);
        archived.push_back(data[i]);
    }

    testing_support::MemorySource source;
    source.data = data + HEAD;
    source.size = size - HEAD;
    // The same byte that picks the effort: 0 gives reads of 1 byte, 255 gives 9436. The 1 keeps
    // the piece from being zero.
    source.piece = 1 + data[1] * 37u;
    testing_support::MemorySink packed;
    pemrix::EncodeRequest request{testing_support::memory_source(&source), testing_support::memory_sink(&packed),
                                  text_mode, pemrix::ProgressObserver{}, threads, engine_thread_launcher()};
    const pemrix::CodecResult coded = pemrix::static_huffman_encode(encoder.get(), params, effort, request);
    if (coded.status != pemrix::CODEC_OK) return fuzz_fail("the encoder failed");
    // Consumed counts the CRs that text mode inserts, so it can exceed the size of the source.
    if (coded.consumed != (int64_t)archived.size()) return fuzz_fail("consumed differs from the archived form");
    if (coded.produced != (int64_t)packed.bytes.size()) return fuzz_fail("produced differs from the bytes written");
    if (coded.crc != testing_support::crc16(archived)) return fuzz_fail("CRC differs from that of the archived form");
    // At most nine bits a byte and a block's head for every 4096 symbols.
    const size_t bound = archived.size() + archived.size() / 8 + 2048 * (archived.size() / 4096 + 1);
    // For 8000 archived bytes the bound is 8000 + 1000 + 2 * 2048 = 13096; for 10 bytes it is 10 +
    // 1 + 2048 = 2059, nearly all of it room for one block's head.
    if (packed.bytes.size() > bound) return fuzz_fail("the packed data is out of proportion to the input");
    // An empty file ends here: no packed bytes means success, and anything written is reported.
    if (archived.empty()) return packed.bytes.empty() || fuzz_fail("an empty source wrote bytes");

    testing_support::MemorySource in;
    in.data = packed.bytes.data();
    in.size = packed.bytes.size();
    testing_support::MemorySink out;
    // Text mode is off whatever the encoder used, so the inserted CRs stay in the output and both
    // it and its CRC can be compared with the archived form.
    pemrix::DecodeRequest back{testing_support::memory_source(&in), (int64_t)packed.bytes.size(),
                               (int64_t)archived.size(), testing_support::memory_sink(&out), false,
                               pemrix::ProgressObserver{}};
    const pemrix::CodecResult decoded = pemrix::static_huffman_decode(decoder.get(), params, back);
    if (decoded.status != pemrix::CODEC_OK) return fuzz_fail("the decoder refused the encoder's data");
    if (out.bytes != archived) return fuzz_fail("decoded data differs from the input");
    if (decoded.crc != coded.crc) return fuzz_fail("decoder CRC differs from encoder CRC");
    // Bytes left unread would mean that the encoder wrote more than its data needs.
    if (in.at != packed.bytes.size()) return fuzz_fail("the decoder did not read all the packed data");
    // The tests' plain decoder, which shares nothing with the engine, reads the same bytes and
    // finds no rule of a careful writer broken (a count of 0, an incomplete set, ...).
    const testing_support::PlainDecoded plain =
        testing_support::plain_static_huffman_decode(method, packed.bytes, archived.size());
    if (!plain.damage.empty()) return fuzz_fail("the plain decoder finds the data damaged");
    if (!plain.unsafe.empty()) return fuzz_fail("the data breaks a careful writer's rule");
    if (plain.output != archived) return fuzz_fail("the plain decoder's output differs from the input");
    return true;
}
