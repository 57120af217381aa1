// The Pemrix engine as a library: what a second program includes to compress "-lh1-" data
// and to decode "-lh1-", "-lz5-", "-lh4-" to "-lh7-" and stored member data.
//
// Every coder keeps its whole state in a record that the caller owns (they are large:
// allocate them, e.g. std::make_unique<Lh1Encoder>(), once per thread and reuse them for
// every member). The engine has no state of its own, so records of different threads never
// meet. Bytes come from a ByteSource and go to a ByteSink, progress is reported to a
// ProgressObserver, and every failure comes back in CodecResult::status; the engine never
// prints, exits or touches a file by itself.
//
//   Lh1Encoder     lh1_encode(coder, EncodeRequest)   source to its end -> "-lh1-" data
//                  (request.threads 2 or more: a long source on two threads, whose second
//                  one calls the sink; the same bytes either way)
//   Lh1Decoder     lh1_decode(coder, DecodeRequest)   "-lh1-" data -> original bytes
//   Lz5Decoder     lz5_decode(coder, DecodeRequest)   "-lz5-" data -> original bytes
//   StaticHuffmanDecoder  static_huffman_decode(coder, *static_huffman_params("-lh5-"),
//                  DecodeRequest)                     "-lh4-" to "-lh7-" data -> original bytes
//   StoredCopy     stored_copy(copy, CopyRequest)     "-lh0-"/"-lz4-" data, either way
//   crc_fold(crc, bytes, length)                      the members' CRC-16
#pragma once

#include "engine/codec_io.h"
#include "engine/crc.h"
#include "engine/decoder.h"
#include "engine/encoder.h"
#include "engine/static_huffman.h"
#include "engine/stored.h"
