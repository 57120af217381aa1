// Members decoded in runs for the test and extraction commands: the walk reads each
// member's header and packed data in archive order and gathers consecutive members into a
// run (their data one block, a flat table of where each member lies); a run is decoded on a
// worker thread, or on the walk's own thread when no worker would gain anything (the last
// run, a lone member, one thread), into memory for extraction and to nothing for the test.
// The walk takes the runs back in the order it handed them on and extracts or reports each
// member as the decoding in turn would. Nothing here prints or reads the settings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/pemrix_engine.h"

enum MeltMethod {
    MELT_LH1,
    MELT_LZ5,
    MELT_STATIC_HUFFMAN,
    MELT_STORED,            // copied with its CRC
    MELT_STORED_UNCHECKED,  // copied, CRC 0
    MELT_NOTHING,           // no data to decode (a directory, a refused member): only kept in order
};

// One member of a run: where its data lies in the run's block and, once decoded, the result.
struct MeltMember {
    MeltMethod method;
    const pemrix::StaticHuffmanParams* params;  // for MELT_STATIC_HUFFMAN
    size_t packed_at;      // its data in MeltRun::packed
    size_t packed_got;     // bytes of it the archive held (fewer when the archive ended inside)
    int64_t packed_size;
    int64_t original_size;
    size_t kept_at;        // the walk's own record of the member in MeltRun::kept
    // The result.
    const uint8_t* output;  // the decoded bytes when kept (in MeltRun::output)
    size_t output_size;
    pemrix::CodecStatus status;
    uint16_t crc;
    int64_t progress;  // the last count the decoder reported to its observer
    // Given to the run's deliver once the run is decoded (nullptr: nothing to deliver).
    void* deliver_context = nullptr;
};

struct MeltRun {
    bool text_mode = false;
    bool keep_output = false;  // the decoded bytes are kept in output (else dropped)
    std::vector<uint8_t> packed;
    std::vector<MeltMember> members;
    std::vector<uint8_t> kept;  // the walk's bytes (its headers); never touched by a worker
    std::vector<uint8_t> output;
    // Called where the run was decoded (a worker) for each member with a deliver_context,
    // once the whole run is (extraction writes the member's file there).
    void (*deliver)(const MeltMember& member, void* context) = nullptr;
};

// What a run counts against the budget: its data, its table, the walk's bytes and the
// output it will keep.
int64_t melt_run_weight(const MeltRun& run);
// The weight of one member in a run beside its data and kept bytes.
int64_t melt_member_weight(int64_t original_size, bool keep_output);

// Starts workers (none for fewer than two threads).
void melt_ahead_start(int threads);
bool melt_ahead_running();
// Whether a run of weight bytes can be handed on now: false when what waits would exceed
// the budget (take results first). A run is always let in when none waits.
bool melt_ahead_has_room(int64_t weight);
// The most bytes of a member handed on (packed data and kept output); larger ones are
// decoded in turn.
int64_t largest_member_ahead();
// Hands the run on, behind those before it.
void melt_ahead_submit(std::unique_ptr<MeltRun> run);
// Appends the decoded runs at the front to done, in order; with wait, first waits until
// the oldest run handed on is decoded.
void melt_ahead_take(std::vector<std::unique_ptr<MeltRun>>* done, bool wait);
// A thread's decoders, each made when its method first comes, and kept for every run the
// thread decodes.
struct MeltDecoders {
    pemrix::Lh1DecoderOwner lh1;
    pemrix::Lz5DecoderOwner lz5;
    pemrix::StaticHuffmanDecoderOwner static_huffman;
    pemrix::StoredCopyOwner stored;
};
// Decodes every member of the run on the calling thread, as a worker would, with the
// caller's decoders.
void melt_run_here(MeltRun* run, MeltDecoders* decoders);
void melt_ahead_stop();
