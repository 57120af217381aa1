// One set of every coder of the engine, as a second program (or one of its threads) holds them.
#pragma once
#include "engine/pemrix_engine.h"

struct EngineCoders {
    pemrix::Lh1EncoderOwner encoder{pemrix::lh1_encoder_new()};
    pemrix::Lh1DecoderOwner lh1{pemrix::lh1_decoder_new()};
    pemrix::Lz5DecoderOwner lz5{pemrix::lz5_decoder_new()};
    pemrix::StoredCopyOwner stored{pemrix::stored_copy_new()};
    pemrix::StaticHuffmanDecoderOwner static_huffman{pemrix::static_huffman_decoder_new()};
};
