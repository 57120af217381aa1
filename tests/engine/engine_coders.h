// One set of every coder of the engine, as a second program (or one of its threads) holds them.
#pragma once
#include <memory>

#include "engine/pemrix_engine.h"

struct EngineCoders {
    std::unique_ptr<Lh1Encoder> encoder = std::make_unique<Lh1Encoder>();
    std::unique_ptr<Lh1Decoder> lh1 = std::make_unique<Lh1Decoder>();
    std::unique_ptr<Lz5Decoder> lz5 = std::make_unique<Lz5Decoder>();
    std::unique_ptr<StoredCopy> stored = std::make_unique<StoredCopy>();
    std::unique_ptr<StaticHuffmanDecoder> static_huffman = std::make_unique<StaticHuffmanDecoder>();
};
