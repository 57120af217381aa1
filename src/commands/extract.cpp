#include "commands/extract.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "coding/freeze_ahead.h"
#include "coding/melt_ahead.h"
#include "coding/member_coding.h"
#include "commands/ahead_file.h"
#include "commands/archive_open.h"
#include "commands/list.h"
#include "commands/member_runs.h"
#include "commands/output.h"
#include "commands/safe_path.h"
#include "engine/pemrix_engine.h"
#include "format/header.h"
#include "format/naming.h"
#include "format/timestamp.h"
#include "platform/attributes.h"
#include "platform/beneath.h"
#include "platform/fstype.h"
#include "platform/host.h"
#include "platform/pager.h"
#include "progress/progress.h"

// Directories get their times and modes when the walk is over: the members written into
// them would change the time again, and a mode without write permission would keep them out.
struct DirectoryRestore {
    std::string name;
    int64_t mtime;
    uint16_t unix_mode;
    bool mode_present;
    uint16_t attribute;
};

// Members tested by t, and those of them that did not pass.
struct TestTally {
    int64_t tested;
    int64_t failed;
};

// One run of x, e, t or p over an archive.
struct Extraction {
    const char* archive_name;  // as opened (its ".lzh" completion)
    // The member's name as it is created, reported and restored; may become its short form.
    char output_name[MEMBER_NAME_SIZE];
    std::vector<DirectoryRestore> pending_directories;
    TestTally test_tally{0, 0};
    // t's data goes to the null device, opened once for the run.
    FILE* null_output = nullptr;
    std::string archive_path;  // the archive's absolute path, after --directory
    OutputFiles output;
    AheadFiles ahead;
};

struct Decoder {
    const char* method_id;
    MeltFunction with_crc;     // the header carries a CRC
    MeltFunction without_crc;  // it does not
};

static const Decoder DECODERS[] = {
    {"-lh1-", melt_lh1, melt_lh1},
    {"-lh0-", melt_stored, melt_stored_unchecked},
    {"-lz4-", melt_stored, melt_stored_unchecked},
    {"-lz5-", melt_lz5, melt_lz5},
};

// The decoding of one member: an older method's melt function, or the parameters of a
// static-Huffman method. Neither for a method that cannot be extracted.
struct MemberDecoder {
    MeltFunction melt;
    const pemrix::StaticHuffmanParams* params;
    const MeltMember* ahead;  // the member was decoded in a run: its result
};

static MemberDecoder choose_decoder(const EntryHeader* header) {
    for (const Decoder& decoder : DECODERS) {
        if (same_method(header->method_id, decoder.method_id)) {
            return {header->crc_present ? decoder.with_crc : decoder.without_crc, nullptr, nullptr};
        }
    }
    return {nullptr, pemrix::static_huffman_params(header->method_id), nullptr};
}

// A member decoded in a run shows the same progress and writes the same bytes as in turn
// (a stored copy shows none).
static MeltResult run_decoder(Extraction* run, const MemberDecoder& decoder, FILE* archive, FILE* output,
                              const EntryHeader* header) {
    MemberData member{archive, header->packed_size, header->original_size, run->output_name, settings.text_mode != 0};
    if (decoder.ahead != nullptr) {
        const MeltMember& melted = *decoder.ahead;
        bool stored = melted.method == MELT_STORED || melted.method == MELT_STORED_UNCHECKED;
        if (!stored) {
            progress_start_melt(member.name, member.original_size);
            progress_tick(melted.progress);
        }
        int write_cause = 0;
        if (melted.output_size > 0 && output != nullptr &&
            std::fwrite(melted.output, 1, melted.output_size, output) != melted.output_size) {
            write_cause = errno;
        }
        if (!stored) progress_finish_melt(member.name);
        return MeltResult{melted.crc, melted.status == pemrix::CODEC_DAMAGED, write_cause};
    }
    // A member taken into a run as one without data to decode never comes here.
    if (archive == nullptr) std::abort();
    if (decoder.params != nullptr) return melt_static_huffman(decoder.params, member, output);
    return decoder.melt(member, output);
}

// "-lhd-" is a directory. In a level-0 header the file-type bits of the mode say regular
// file (0x8000), anything else a directory; later levels keep the kind in the method alone.
static bool is_regular_member(const EntryHeader* header) {
    if (is_directory_method(header->method_id)) return false;
    return header->level != 0 || ((header->unix_mode >> 8) & 0xF0) == 0x80;
}

// The file-type bits of a Unix mode: 0x8 regular file, 0x4 directory.
static unsigned mode_type(uint16_t unix_mode) {
    return (unix_mode >> 12) & 0xF;
}

// A failed write of the decoded data, or of what the buffered stream kept until the flush,
// ends the run like any other; its reason is the first failed write's.
static int output_failure(FILE* stream, const MeltResult& melted) {
    int flush_cause = std::fflush(stream) != 0 ? errno : NO_CAUSE;
    if (melted.write_cause != NO_CAUSE) return melted.write_cause;
    if (flush_cause != NO_CAUSE) return flush_cause;
    // Every write goes through the decoder's output or the flush, which keep their reason;
    // an error flag without one can only be an output error.
    return std::ferror(stream) ? EIO : NO_CAUSE;
}

static void finish_output(FILE* stream, const MeltResult& melted) {
    int cause = output_failure(stream, melted);
    if (cause != NO_CAUSE) write_failure(cause);
}

// Command p: the banner on standard output, the data there or through the pager. False
// when the pager could not be started (the member is skipped).
static bool print_member(Extraction* run, FILE* archive, const EntryHeader* header, const MemberDecoder& decoder,
                         MeltResult* melted) {
    if (!settings.quiet) std::printf("::::::::\r\n%s\r\n::::::::\r\n", on_stdout(run->output_name).c_str());
    // A reader of standard output that stops reading (head) ends the member's output there,
    // as a quit pager does; the run goes on.
    FILE* output = nullptr;
    bool paged = settings.pager_command[0] != '\0';
    if (!paged) output = standard_output_for_data();
    if (paged) {
        ignore_broken_pipe_signal();
        OpenedStream pager = pipe_open(settings.pager_command, "wb");
        if (pager.stream == nullptr) {
            allow_broken_pipe_signal();
            show_message("Error:", settings.pager_command, pager.cause);
            return false;
        }
        output = pager.stream;
    }
    // The progress display must not mix with the printed data.
    {
        ProgressSilenced silenced;
        *melted = run_decoder(run, decoder, archive, output, header);
    }
    // A pager that was quit before the end has ended this member's output, which is no
    // failure: the run goes on with the next member.
    int write_cause = data_output_failure(output);
    int output_cause = output_failure(output, *melted);
    bool failed = output_cause != NO_CAUSE;
    if (write_cause == NO_CAUSE) write_cause = output_cause;
    if (paged) {
        int16_t pager_status = pipe_close(output);
        allow_broken_pipe_signal();
        if (failed) write_failure(write_cause);
        // The shell's codes for a command that it could not find or run: nothing was shown.
        if (pager_status == 126 || pager_status == 127) {
            report_refused(settings.pager_command, " - the pager could not be run");
        }
    } else {
        if (output != stdout) std::fclose(output);
        if (failed) write_failure(write_cause);
    }
    return true;
}

// The null device, opened once for the run; until it opens, every member tries again.
static OpenedStream null_output(Extraction* run) {
    if (run->null_output != nullptr) return {run->null_output, 0};
    OpenedStream opened = open_stream(null_device_name(), "wb");
    run->null_output = opened.stream;
    return opened;
}

// Command t: the data goes to the null device. False when that cannot be opened.
static bool test_member(Extraction* run, FILE* archive, const EntryHeader* header, const MemberDecoder& decoder,
                        MeltResult* melted) {
    OpenedStream output = null_output(run);
    if (output.stream == nullptr) {
        show_message("Error:", null_device_name(), output.cause);
        return false;
    }
    *melted = run_decoder(run, decoder, archive, output.stream, header);
    // Writes to the null device do not fail; its buffer is never flushed to find out.
    if (melted->write_cause != NO_CAUSE) write_failure(melted->write_cause);
    return true;
}

// Data that ends before the member does is damaged, whether a CRC tells it or not.
static bool is_damaged(const EntryHeader* header, const MeltResult& melted) {
    return melted.damaged || (header->crc_present && melted.crc != header->crc);
}

// The member's time (access and modification), then its permissions: those of its Unix
// mode when it has one, else what its attribute word says. Failures do not matter.
static void restore_metadata(int handle, int64_t mtime, uint16_t unix_mode, bool mode_present, uint16_t attribute) {
    (void)set_handle_time(handle, mtime);
    if (mode_present) (void)set_handle_permissions(handle, member_permissions(unix_mode));
    else (void)set_handle_attributes(handle, attribute);
}

// The permissions a member's file is made with, as restore_metadata would give them: so
// that a private file is never readable by others while it is written, and none are set
// afterwards.
static unsigned file_permissions(const EntryHeader* header) {
    if (header->mode_present) return member_permissions(header->unix_mode);
    unsigned permissions = default_permissions();
    if (header->attribute != 0xFFFF && (header->attribute & 0x01) != 0) permissions &= ~0222u;
    return permissions;
}

// Commands x and e. False when the member is skipped (declined, or no file could be made).
// A damaged member's data is dropped: the name keeps what it held before.
static bool write_member(Extraction* run, FILE* archive, const EntryHeader* header, const MemberDecoder& decoder,
                         MeltResult* melted) {
    char* output_name = run->output_name;
    // A name the file system refuses takes its short form; most names need no asking.
    if (!name_surely_accepted(output_name) && !name_accepted(output_name)) make_short_name(output_name);
    // The directories made for it when it was handed on are reported now, as if made now.
    AheadFile* ahead = decoder.ahead != nullptr ? static_cast<AheadFile*>(decoder.ahead->deliver_context) : nullptr;
    if (ahead != nullptr) report_ahead_directories(ahead);
    take_back_ahead_files_if_stopped(&run->ahead);
    if (ahead != nullptr && ahead_file_made(ahead)) {
        // The worker made the file: the member shows the progress it would have (its data
        // goes nowhere else) and the file stays.
        *melted = run_decoder(run, decoder, archive, nullptr, header);
        keep_ahead_file(ahead);
        return true;
    }
    OutputFile output;
    if (!open_output_file(&run->output, output_name, &output, file_permissions(header))) return false;
    FILE* stream = output.file.stream;
    *melted = run_decoder(run, decoder, archive, stream, header);
    finish_output(stream, *melted);
    if (!is_damaged(header, *melted)) {
        // A time that cannot be set does not matter.
        (void)set_handle_time(output.file.handle, header->mtime);
        commit_output_file(output_name, &output);
    }
    close_output_file(&output);
    return true;
}

static void restore_directories(Extraction* run) {
    for (auto d = run->pending_directories.rbegin(); d != run->pending_directories.rend(); ++d) {
        OpenedHandle directory = open_directory_beneath(DIRECTORY_HERE, d->name.c_str());
        if (directory.handle < 0) continue;
        restore_metadata(directory.handle, d->mtime, d->unix_mode, d->mode_present, d->attribute);
        close_member_directory(directory.handle);
    }
    run->pending_directories.clear();
}

// A directory member under x and e: made with the levels above it; its time and mode come
// when the walk is over.
static void make_member_directory(Extraction* run, const EntryHeader* header) {
    int directory = open_member_directory(run->output_name, true);
    if (directory == -1) return;
    close_member_directory(directory);
    run->pending_directories.push_back(
        {run->output_name, header->mtime, header->unix_mode, header->mode_present, header->attribute});
}

// What became of one member: decoded and sound, passed over as nothing to do (a directory
// under t and p, the extraction directory itself, n, a declined or blocked file), or
// reported as an error (damaged, a method that cannot be extracted, a refused name or kind).
enum MemberOutcome { MEMBER_SOUND, MEMBER_PASSED, MEMBER_FAILED };

// The member's name into a buffer of MEMBER_NAME_SIZE, cut to fit. (strncpy would fill the
// rest of the 4 KiB with zeros, for every member.)
static void copy_member_name(char* to, const char* name) {
    size_t length = strnlen(name, MEMBER_NAME_SIZE - 1);
    std::memcpy(to, name, length);
    to[length] = '\0';
}

static MemberOutcome handle_member(Extraction* run, FILE* archive, const EntryHeader* header, const MeltMember* ahead) {
    char* output_name = run->output_name;
    copy_member_name(output_name, header->name);
    if (header->refusal != nullptr) {
        report_refused(header->name, header->refusal);
        return MEMBER_FAILED;
    }
    // Links, devices, pipes and sockets are not made: their data would be taken for a file.
    if (header->mode_present && mode_type(header->unix_mode) != 0x8 && mode_type(header->unix_mode) != 0x4 &&
        !is_directory_method(header->method_id)) {
        report_refused(header->name, NOT_FILE_OR_DIRECTORY_TEXT);
        return MEMBER_FAILED;
    }
    bool regular = is_regular_member(header);
    MemberDecoder decoder = regular ? choose_decoder(header) : MemberDecoder{nullptr, nullptr, nullptr};
    decoder.ahead = ahead;
    if (regular && decoder.melt == nullptr && decoder.params == nullptr) {
        // Named like a CRC failure: no progress line names it under q or off a terminal.
        report_refused(header->name, " - Sorry, Cannot Extract this method.");
        return MEMBER_FAILED;
    }
    // t and p write nothing to disk, so their names need no checking; a directory member has
    // nothing for them.
    if (!regular && (settings.to_stdout || settings.test_only)) return MEMBER_PASSED;
    bool writes_to_disk = !settings.to_stdout && !settings.test_only;
    if (writes_to_disk) {
        NameCheck check = confine_to_current_directory(output_name);
        // The extraction directory itself is never changed; a file needs a name.
        if (check == NAME_HERE && !regular) return MEMBER_PASSED;
        if (check != NAME_BELOW) {
            report_refused(header->name, UNSAFE_PATH_TEXT);
            return MEMBER_FAILED;
        }
    }
    // Option n changes no file: x and e name what they would extract.
    if (writes_to_disk && settings.noexec) {
        std::fprintf(stderr, "EXTRACT %s\n", on_stderr(output_name).c_str());
        return MEMBER_PASSED;
    }
    if (!regular) {
        make_member_directory(run, header);
        return MEMBER_PASSED;
    }
    NamedFiles named(run->archive_name, output_name);
    MeltResult melted{0, false, 0};
    bool done = settings.to_stdout   ? print_member(run, archive, header, decoder, &melted)
                : settings.test_only ? test_member(run, archive, header, decoder, &melted)
                                     : write_member(run, archive, header, decoder, &melted);
    progress_settle_melt(done && !is_damaged(header, melted));
    if (!done) return settings.test_only ? MEMBER_FAILED : MEMBER_PASSED;
    if (!is_damaged(header, melted)) return MEMBER_SOUND;
    // The progress line that named the member is not shown under q or off a terminal, so
    // the message names it. The walk goes on under every command: a damaged member keeps
    // none of its data on disk, and the members after it are still extracted.
    std::string text = std::string(header->name) + " - CRC failed\a";
    show_message("Error:", text.c_str(), NO_CAUSE);
    return MEMBER_FAILED;
}

void extract_member(Extraction* run, FILE* archive, const EntryHeader* header, const MeltMember* ahead) {
    MemberOutcome outcome = handle_member(run, archive, header, ahead);
    if (!settings.test_only || outcome == MEMBER_PASSED) return;
    run->test_tally.tested += 1;
    if (outcome == MEMBER_FAILED) run->test_tally.failed += 1;
}

void* plan_member_file(Extraction* run, const EntryHeader* header, MeltMethod method) {
    if (settings.to_stdout || settings.test_only || settings.noexec || header->refusal != nullptr) return nullptr;
    char name[MEMBER_NAME_SIZE];
    copy_member_name(name, header->name);
    if (confine_to_current_directory(name) != NAME_BELOW) return nullptr;
    // A directory member makes its levels in turn; a file that cannot be extracted makes
    // nothing.
    if (method == MELT_NOTHING) return is_regular_member(header) ? nullptr : hold_ahead_directory(&run->ahead, name).release();
    return plan_ahead_file(&run->ahead, name, file_permissions(header), header->mtime, header->crc_present, header->crc)
        .release();
}

bool member_files_full(const Extraction* run) {
    return ahead_files_full(&run->ahead);
}

void deliver_member_file(const MeltMember& member, void* context) {
    make_ahead_file(static_cast<AheadFile*>(context), member.output, member.output_size, member.crc,
                           member.status == pemrix::CODEC_DAMAGED);
}

void finish_member_file(void* context) {
    AheadFile* file = static_cast<AheadFile*>(context);
    finish_ahead_file(file);
    delete file;
}

bool run_method_of(const EntryHeader* header, MeltMethod* method, const pemrix::StaticHuffmanParams** params) {
    *params = nullptr;
    // What handle_member refuses or passes by before it decodes, it never reads the data of.
    bool decoded = header->refusal == nullptr && is_regular_member(header) &&
                   !(header->mode_present && mode_type(header->unix_mode) != 0x8 &&
                     mode_type(header->unix_mode) != 0x4);
    MemberDecoder decoder = decoded ? choose_decoder(header) : MemberDecoder{nullptr, nullptr, nullptr};
    if (decoder.melt == nullptr && decoder.params == nullptr) {
        *method = MELT_NOTHING;
        return true;
    }
    // A regular member that calls itself a directory by its mode is decoded in turn.
    if (header->mode_present && mode_type(header->unix_mode) != 0x8) return false;
    if (header->packed_size < 0 || header->original_size < 0) return false;
    if (decoder.params != nullptr) {
        *method = MELT_STATIC_HUFFMAN;
        *params = decoder.params;
    } else if (decoder.melt == melt_lh1) {
        *method = MELT_LH1;
    } else if (decoder.melt == melt_lz5) {
        *method = MELT_LZ5;
    } else if (decoder.melt == melt_stored) {
        *method = MELT_STORED;
    } else if (decoder.melt == melt_stored_unchecked) {
        *method = MELT_STORED_UNCHECKED;
    } else {
        return false;
    }
    return true;
}

// The last line of t when it ran to the archive's end, unless q. A damaged header that ends
// the walk early leaves the members behind it untested: no count is claimed then.
static void print_test_summary(const TestTally& test_tally, bool walked_to_end) {
    if (!settings.test_only || settings.quiet || !walked_to_end) return;
    if (test_tally.failed == 0) {
        std::printf("%lld member%s tested, no errors\n", (long long)test_tally.tested, test_tally.tested == 1 ? "" : "s");
    } else {
        std::printf("%lld member%s tested, %lld damaged\n", (long long)test_tally.tested,
                    test_tally.tested == 1 ? "" : "s", (long long)test_tally.failed);
    }
}


// --directory: the run moves to the extraction directory once the archive is open, so that
// every rule that keeps members beneath the current directory keeps them beneath it. The
// check that no member overwrites the archive then needs the archive's path from there.
static void enter_extraction_directory(Extraction* run) {
    if (settings.extract_directory == nullptr) return;
    char here[HOST_PATH_SIZE];
    if (run->archive_name[0] != '/' && !current_directory(here, sizeof here).failed()) {
        run->archive_path = std::string(here) + "/" + run->archive_name;
        run->output.archive = run->archive_path.c_str();
    }
    Outcome entered = change_directory(settings.extract_directory);
    if (entered.failed()) fatal_error(settings.extract_directory, entered.cause);
}

// Members of an archive that cannot seek (a pipe) larger than this are read into a scratch
// file rather than memory before they are decoded in turn.
constexpr int64_t LARGEST_SPOOL_IN_MEMORY = 64 << 20;

// Reads up to count bytes of the archive into spool (a scratch file), ending the run on a
// read or write failure; an archive that ends early leaves the spool short, as the data was.
static void copy_into_spool(FILE* archive, FILE* spool, int64_t count) {
    std::vector<char> block(1 << 16);
    for (int64_t left = count; left > 0;) {
        size_t chunk = left < (int64_t)block.size() ? (size_t)left : block.size();
        size_t got = std::fread(block.data(), 1, chunk, archive);
        if (got < chunk && std::ferror(archive)) read_failure(errno);
        if (got > 0 && std::fwrite(block.data(), 1, got, spool) != got) fatal_error("temporary file", errno);
        if (got < chunk) break;
        left -= (int64_t)got;
    }
    if (std::fflush(spool) != 0) fatal_error("temporary file", errno);
    std::rewind(spool);
}

// A member of an archive that cannot seek, decoded in turn: its data is read whole first, so
// that a decoder that stops short of its end still leaves the archive at the next header.
static void extract_spooled(Extraction* run, FILE* archive, const EntryHeader* header) {
    int64_t size = header->packed_size < 0 ? 0 : header->packed_size;
    std::vector<uint8_t> bytes;
    FILE* spool = nullptr;
    if (size <= LARGEST_SPOOL_IN_MEMORY) {
        bytes.resize((size_t)size);
        size_t got = std::fread(bytes.data(), 1, bytes.size(), archive);
        if (got < bytes.size() && std::ferror(archive)) read_failure(errno);
        bytes.resize(got);
        OpenedStream opened = open_bytes_for_reading(bytes.data(), bytes.size());
        if (opened.stream == nullptr) fatal_error("standard input", opened.cause);
        spool = opened.stream;
    } else {
        OpenedStream opened = open_scratch_file();
        if (opened.stream == nullptr) fatal_error("temporary file", opened.cause);
        spool = opened.stream;
        copy_into_spool(archive, spool, size);
    }
    extract_member(run, spool, header);
    std::fclose(spool);
}

// Command p through a pager that is not there would show nothing at all: one message,
// before anything is printed.
static void refuse_missing_pager() {
    if (!settings.to_stdout || settings.pager_command[0] == '\0') return;
    std::string program;
    if (pager_found(settings.pager_command, &program) != 0) return;
    fatal_reason(program.c_str(), "pager not found (install it, or name another one after the p: "
                                  "ppmore; p alone prints to standard output)");
}

void extract_archive() {
    refuse_missing_pager();
    OpenedArchive opened;
    open_archive_or_die(settings.archive_name, &opened);
    FILE* archive = opened.stream;
    if (is_self_extracting_name(opened.name)) skip_program_code(archive, opened.name);
    auto run = std::make_unique<Extraction>();
    run->archive_name = opened.name;
    run->output.archive = opened.name;
    run->output.archive_from_stdin = opened.from_stdin;
    run->ahead.output = &run->output;
    enter_extraction_directory(run.get());
    NamedFiles named(opened.name, nullptr);
    begin_output_files(&run->output);
    MemberSelection selection;
    start_selection(&selection);
    // The test and the extraction decode on every processor; the members are tested or
    // written in archive order. (Printing and n extract one member at a time.)
    // The workers start with the first run handed on.
    bool test_output = !settings.test_only || null_output(run.get()).stream != nullptr;
    MemberRuns runs;
    start_member_runs(&runs, run.get(), !settings.to_stdout && !settings.noexec && test_output, coding_threads());
    // An archive that cannot seek (a pipe) is read front to back: the data of a member that
    // is not selected is read and dropped.
    bool sequential = archive_is_sequential(archive);
    set_message_prelude(finish_runs_before_message, &runs);
    EntryHeader header;
    // The null device, opened after the archive, takes the handle of a standard input that
    // was closed: the archive's earlier failure then says nothing of what the walk reads.
    bool handle_taken = run->null_output != nullptr && fileno(run->null_output) == fileno(archive);
    HeaderWalk walk(opened.name, handle_taken ? NO_CAUSE : opened.read_cause);
    while (read_header(archive, &header, &walk)) {
        if (member_selected(&selection, header.name)) {
            // The data taken into a run was read whole: the stream stands at the next header.
            if (take_into_run(&runs, archive, opened.name, &header, sequential)) continue;
            if (sequential) {
                finish_member_runs(&runs);
                extract_spooled(run.get(), archive, &header);
                continue;
            }
            // A decoder may stop short of the end of the data, so the walk comes back to it by
            // its position.
            long data_start = std::ftell(archive);
            if (data_start < 0) read_failure(errno);
            finish_member_runs(&runs);
            extract_member(run.get(), archive, &header);
            if (std::fseek(archive, data_start + header.packed_size, SEEK_SET) != 0) read_failure(errno);
        } else {
            pass_member_data(archive, opened.name, header.packed_size, sequential);
        }
    }
    finish_member_runs(&runs);
    set_message_prelude(nullptr, nullptr);
    stop_member_runs(&runs);
    if (archive != stdin) std::fclose(archive);
    end_output_files(&run->output);
    restore_directories(run.get());
    if (run->null_output != nullptr) std::fclose(run->null_output);
    print_test_summary(run->test_tally, header.at_archive_end);
    report_unmatched(&selection);
}
