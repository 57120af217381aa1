/*
 * Takes an archive apart and builds it again member by member. convert_archive walks the indexed
 * members in order, and convert_member seeks to each one, reads its header again and has
 * melt_member decode the data into a temporary file. Only when that data is sound does add_file
 * code it from there into the new archive, under a header that converted_header derives from the
 * old one. A member that cannot be carried over is reported and stops the walk, while a failing
 * seek, header read or temporary file ends the run.
 */
#include "commands/convert.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "coding/member_coding.h"
#include "commands/add_file.h"
#include "commands/member_name.h"
#include "commands/rewrite.h"
#include "engine/pemrix_engine.h"
#include "format/header.h"
#include "platform/host.h"
#include "progress/progress.h"

namespace {

// The decoded data of one member, in an anonymous file.
MeltResult melt_member(const EntryHeader& header, FILE* archive, FILE* output, bool* known) {
    // The data is coded again as it is: no line ends are changed.
    MemberData member{archive, header.packed_size, header.original_size, header.name, false};
    *known = true;
    if (same_method(header.method_id, "-lh1-")) return melt_lh1(member, output);
    if (same_method(header.method_id, "-lz5-")) return melt_lz5(member, output);
    if (same_method(header.method_id, "-lh0-") || same_method(header.method_id, "-lz4-")) {
        // Without a CRC in the header there is nothing to compare with, and convert_member skips
        // its comparison on the same flag.
        return header.crc_present ? melt_stored(member, output) : melt_stored_unchecked(member, output);
    }
    if (const pemrix::StaticHuffmanParams* params = pemrix::static_huffman_params(header.method_id)) {
        return melt_static_huffman(params, member, output);
    }
    *known = false;
    // This result looks like sound, empty data, so the caller must test *known before it trusts
    // the rest.
    return MeltResult{0, false, 0};
}

// The result is always false, so a caller can report and fail in one statement. With reason " -
// CRC error" the text reads "NAME - CRC error: ARCHIVE not converted".
bool refuse(const EntryHeader& header, const char* reason, const RewriteNames& names) {
    std::string text = std::string(header.name) + reason + ": " + names.archive_name + " not converted";
    show_message("Error:", text.c_str(), NO_CAUSE);
    return false;
}

// The header of the member in its new form: the old one's name, times, mode and owner.
std::unique_ptr<EntryHeader> converted_header(const EntryHeader& old, int64_t original_size) {
    // Starting from a full copy keeps every field that is not set below.
    auto header = std::make_unique<EntryHeader>(old);
    header->name_case = NAME_CASE_EXACT;
    std::string key = name_key(old.name);
    std::snprintf(header->name, sizeof header->name, "%s", key.c_str());
    header->level = (uint8_t)settings.header_level;
    std::memcpy(header->method_id, is_directory_method(old.method_id) ? "-lhd-" : settings.new_method, 5);
    // The old packed size belongs to the old coding and must not be carried over.
    header->packed_size = 0;
    header->original_size = original_size;
    header->crc = 0;
    // Level 0 never gets wide sizes, which is why convert_member turns larger files away at that
    // level.
    header->wide_sizes = header->level != 0 && original_size > WIDE_SIZES_FROM;
    // A member without a mode of its own gets the mode it is extracted with.
    if (!old.mode_present) header->unix_mode = is_directory_method(old.method_id) ? 0x41ED : 0x81A4;
    if (header->level != 0) header->attribute = is_directory_method(old.method_id) ? 0x10 : 0x20;
    return header;
}

bool convert_member(FILE* old_archive, const OldMember& member, FILE* new_archive, const RewriteNames& names) {
    const char* new_archive_name = names.temp_archive_path;
    // The recorded position makes each member independent of where the previous decoder left the
    // stream.
    if (std::fseek(old_archive, (long)member.position, SEEK_SET) != 0) fatal_error(names.archive_name, errno);
    auto old = std::make_unique<EntryHeader>();
    HeaderWalk walk(names.archive_name);
    // The header was read when the archive was indexed: it is there no longer.
    if (!read_header(old_archive, old.get(), &walk)) fatal_error(names.archive_name, NO_CAUSE);
    if (is_directory_method(old->method_id)) {
        // Level 0 has no directory members of its own: such a member stays as it is.
        if (settings.header_level == 0) {
            // read_header has moved the stream on, so it goes back for the copy to include the
            // member's header.
            seek_or_fail(old_archive, (long)member.position, SEEK_SET, names.archive_name);
            copy_raw(old_archive, new_archive, member.length);
            return true;
        }
        return add_directory(new_archive, new_archive_name, converted_header(*old, 0).get());
    }
    if (!stored_path_fits(name_key(old->name).c_str(), settings.header_level)) {
        return refuse(*old, " - name does not fit the new header", names);
    }
    // At level 0 a size of 2147483647 still passes and 2147483648 is refused, before anything is
    // decoded.
    if (settings.header_level == 0 && old->original_size > INT32_MAX) return refuse(*old, " - too large for level 0", names);
    FILE* decoded = std::tmpfile();
    if (decoded == nullptr) fatal_error("temporary file", errno);
    bool known = false;
    NamedFiles named(names.archive_name, "temporary file");
    // The member's melting is not shown: the line that counts is the one of its freezing.
    MeltResult melted;
    {
        // The inner block ends the silence before add_file runs.
        ProgressSilenced silenced;
        melted = melt_member(*old, old_archive, decoded, &known);
    }
    // Buffered bytes may fail to be written only here, and errno is taken before another call can
    // change it.
    int flush_cause = std::fflush(decoded) != 0 ? errno : NO_CAUSE;
    // Write failures are looked at before the CRC, or a full disk would be reported as a damaged
    // member.
    if (melted.write_cause != NO_CAUSE || flush_cause != NO_CAUSE || std::ferror(decoded)) {
        write_failure(melted.write_cause != NO_CAUSE ? melted.write_cause : flush_cause);
    }
    bool ok = true;
    if (!known) ok = refuse(*old, " - method cannot be decoded", names);
    else if (melted.damaged || (old->crc_present && melted.crc != old->crc)) ok = refuse(*old, " - CRC error", names);
    else {
        // The position after decoding is the number of bytes really written, and the new header
        // gets this size rather than the old header's.
        long size = std::ftell(decoded);
        std::rewind(decoded);
        ok = add_file(decoded, new_archive, new_archive_name, converted_header(*old, size).get(), false);
        if (!ok) ok = refuse(*old, " - could not be coded again", names);
    }
    // Closing also deletes the temporary file, for refused members too.
    std::fclose(decoded);
    return ok;
}

}  // namespace

bool converting_archive() {
    return settings.new_archive && settings.file_arg_count == 0 && settings.method_given;
}

bool convert_archive(FILE* old_archive, const std::vector<OldMember>& members, FILE* new_archive,
                     const RewriteNames& names) {
    bool converted = true;
    for (const OldMember& member : members) {
        if (settings.noexec) {
            std::fprintf(stderr, "CONVERT %s\n", on_stderr(member.name.c_str()).c_str());
            continue;
        }
        if (!convert_member(old_archive, member, new_archive, names)) {
            // Members written so far remain in new_archive, so only the false result tells that it
            // is incomplete.
            converted = false;
            break;
        }
    }
    return converted;
}
