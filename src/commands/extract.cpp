#include "commands/extract.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/settings.h"
#include "commands/archive_open.h"
#include "commands/list.h"
#include "commands/member_coding.h"
#include "commands/output.h"
#include "engine/static_huffman.h"
#include "format/header.h"
#include "format/naming.h"
#include "platform/attributes.h"
#include "platform/fstype.h"
#include "platform/host.h"
#include "platform/output_stream.h"
#include "platform/pager.h"

// The member's name as it is created, reported and restored; may become its short form.
static char output_name[MEMBER_NAME_SIZE];

// Directories get their times and modes when the walk is over: the members written into
// them would change the time again, and a mode without write permission would keep them out.
struct DirectoryRestore {
    std::string name;
    int64_t mtime;
    uint16_t unix_mode;
    bool mode_present;
    uint16_t attribute;
};
static std::vector<DirectoryRestore> pending_directories;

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
    const StaticHuffmanParams* params;
};

static MemberDecoder choose_decoder(const EntryHeader* header) {
    for (const Decoder& decoder : DECODERS) {
        if (same_method(header->method_id, decoder.method_id)) {
            return {header->crc_present ? decoder.with_crc : decoder.without_crc, nullptr};
        }
    }
    return {nullptr, static_huffman_params(header->method_id)};
}

static MeltResult run_decoder(const MemberDecoder& decoder, FILE* archive, FILE* output, const EntryHeader* header) {
    MemberData member{archive, header->packed_size, header->original_size, output_name};
    if (decoder.params != nullptr) return melt_static_huffman(decoder.params, member, output);
    return decoder.melt(member, output);
}

// "-lhd-" is a directory. In a level-0 header the file-type bits of the mode say regular
// file (0x8000), anything else a directory; later levels keep the kind in the method alone.
static bool is_regular_member(const EntryHeader* header) {
    if (is_directory_method(header->method_id)) return false;
    return header->level != 0 || ((header->unix_mode >> 8) & 0xF0) == 0x80;
}

static inline bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Keeps name below the current directory: a drive prefix and leading separators are
// dropped. Returns false when nothing is left or a ".." component would climb out of it.
static bool confine_to_current_directory(char* name) {
    char* rest = name;
    if (((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) && rest[1] == ':') rest += 2;
    while (is_separator(*rest)) ++rest;
    std::memmove(name, rest, std::strlen(rest) + 1);
    if (name[0] == '\0') return false;
    for (const char* component = name;;) {
        const char* end = component;
        while (*end != '\0' && !is_separator(*end)) ++end;
        if (end - component == 2 && component[0] == '.' && component[1] == '.') return false;
        if (*end == '\0') return true;
        component = end + 1;
    }
}

// A write error that the buffered stream kept to itself ends the run like any other.
static void finish_output(FILE* stream) {
    if (std::fflush(stream) != 0 || std::ferror(stream)) write_failure();
}

// Command p: the banner on standard output, the data there or through the pager. False
// when the pager could not be started (the member is skipped).
static bool print_member(FILE* archive, const EntryHeader* header, const MemberDecoder& decoder,
                          MeltResult* melted) {
    if (!settings.quiet) std::printf("::::::::\r\n%s\r\n::::::::\r\n", output_name);
    FILE* output = stdout;
    bool paged = settings.pager_command[0] != '\0';
    if (paged) {
        ignore_broken_pipe_signal();
        output = pipe_open(settings.pager_command, "wb");
        if (output == nullptr) {
            allow_broken_pipe_signal();
            show_message("Error:", settings.pager_command);
            return false;
        }
    }
    // The progress display must not mix with the printed data.
    int16_t was_quiet = settings.quiet;
    settings.quiet = 1;
    errno = 0;
    *melted = run_decoder(decoder, archive, output, header);
    settings.quiet = was_quiet;
    if (paged) {
        // A pager that was quit before the end has ended this member's output, which is
        // no failure: the run goes on with the next member.
        bool failed = std::fflush(output) != 0 || std::ferror(output);
        int error_code = errno;
        pipe_close(output);
        allow_broken_pipe_signal();
        errno = error_code;
        if (failed) write_failure();
    } else {
        finish_output(stdout);
    }
    return true;
}

// Command t: the data goes to the null device, opened once for the run (it ends with the
// process). False when that cannot be opened.
static bool test_member(FILE* archive, const EntryHeader* header, const MemberDecoder& decoder,
                        MeltResult* melted) {
    static FILE* null_output = nullptr;
    if (null_output == nullptr) null_output = open_stream(null_device_name(), "wb");
    if (null_output == nullptr) {
        show_message("Error:", null_device_name());
        return false;
    }
    errno = 0;
    *melted = run_decoder(decoder, archive, null_output, header);
    finish_output(null_output);
    return true;
}

// Commands x and e. False when the member is skipped (declined, or no file could be made).
static bool write_member(FILE* archive, const EntryHeader* header, const MemberDecoder& decoder,
                          MeltResult* melted) {
    if (!name_accepted(output_name)) make_short_name(output_name);
    // Overwriting the archive would destroy the members still to be read.
    if (same_file(output_name, settings.archive_name)) {
        report_refused(output_name, ARCHIVE_ITSELF_TEXT);
        return false;
    }
    FILE* output = open_output_file(output_name);
    if (output == nullptr) return false;
    // The member's own permissions from the start, so that a private file is never readable
    // by others while it is written.
    if (header->mode_present) set_stream_permissions(output, member_permissions(header->unix_mode));
    // Looking the name up may have left an error code that a later report must not show.
    errno = 0;
    *melted = run_decoder(decoder, archive, output, header);
    finish_output(output);
    if (std::fclose(output) != 0) write_failure();
    return true;
}

// The member's time (access and modification), then its permissions: those of its Unix
// mode when it has one, else what its attribute word says. Failures do not matter.
static void restore_metadata(const char* name, int64_t mtime, uint16_t unix_mode, bool mode_present,
                             uint16_t attribute) {
    if (!is_symbolic_link(name)) {
        set_file_time(name, mtime);
        if (mode_present) set_permissions(name, member_permissions(unix_mode));
        else set_attributes(name, attribute);
    }
    errno = 0;
}

static void restore_member_metadata(const EntryHeader* header, bool regular) {
    if (regular) {
        restore_metadata(output_name, header->mtime, header->unix_mode, header->mode_present, header->attribute);
        return;
    }
    pending_directories.push_back(
        {output_name, header->mtime, header->unix_mode, header->mode_present, header->attribute});
}

static void restore_directories() {
    for (auto d = pending_directories.rbegin(); d != pending_directories.rend(); ++d) {
        restore_metadata(d->name.c_str(), d->mtime, d->unix_mode, d->mode_present, d->attribute);
    }
    pending_directories.clear();
}

void extract_member(FILE* archive, const EntryHeader* header) {
    std::strncpy(output_name, header->name, sizeof output_name - 1);
    output_name[sizeof output_name - 1] = '\0';
    if (header->refusal != nullptr) {
        report_refused(header->name, header->refusal);
        return;
    }
    bool regular = is_regular_member(header);
    MemberDecoder decoder = regular ? choose_decoder(header) : MemberDecoder{nullptr, nullptr};
    if (regular && decoder.melt == nullptr && decoder.params == nullptr) {
        errno = 0;
        show_message("Error:", "Sorry, Cannot Extract this method.");
        return;
    }
    bool writes_to_disk = !settings.to_stdout && (!settings.test_only || !regular);
    if (writes_to_disk && !confine_to_current_directory(output_name)) {
        report_refused(header->name, UNSAFE_PATH_TEXT);
        return;
    }
    // Option n changes no file: x and e name what they would extract, and t makes no
    // directory.
    if (writes_to_disk && settings.noexec) {
        if (!settings.test_only) std::fprintf(stderr, "EXTRACT %s\n", output_name);
        return;
    }
    if (regular) {
        settings.reading_name = settings.archive_name;
        settings.writing_name = output_name;
        MeltResult melted{0, false};
        bool done = settings.to_stdout   ? print_member(archive, header, decoder, &melted)
                    : settings.test_only ? test_member(archive, header, decoder, &melted)
                                         : write_member(archive, header, decoder, &melted);
        if (!done) return;
        // Data that ends before the member does is damaged, whether a CRC tells it or not.
        if (melted.damaged || (header->crc_present && melted.crc != header->crc)) {
            // The progress line that named the member is not shown under q or off a
            // terminal, so the message names it.
            std::string text = std::string(header->name) + " - CRC failed\a";
            errno = 0;
            if (!settings.test_only) fatal_error(text.c_str());
            show_message("Error:", text.c_str());
        }
    } else {
        if (settings.to_stdout) return;
        errno = 0;
        if (!make_parent_dirs(output_name)) fatal_error(output_name);
    }
    if (!settings.test_only && !settings.to_stdout) restore_member_metadata(header, regular);
}

void extract_archive() {
    FILE* archive = open_archive_or_die();
    if (is_self_extracting_name(settings.archive_name)) skip_program_code(archive);
    settings.reading_name = settings.archive_name;
    MemberSelection selection;
    start_selection(&selection);
    EntryHeader header;
    while (read_header(archive, &header)) {
        if (member_selected(&selection, header.name)) {
            // A decoder may stop short of the end of the data, so the walk comes back to it by
            // its position; an archive without one (a pipe) is refused before it is decoded.
            long data_start = std::ftell(archive);
            if (data_start < 0) read_failure();
            extract_member(archive, &header);
            settings.reading_name = settings.archive_name;
            if (std::fseek(archive, data_start + header.packed_size, SEEK_SET) != 0) read_failure();
        } else if (std::fseek(archive, header.packed_size, SEEK_CUR) != 0) {
            read_failure();
        }
    }
    std::fclose(archive);
    restore_directories();
    report_unmatched(&selection);
}
