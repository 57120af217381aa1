// Writing headers of levels 1 and 2: a base header, then a chain of extension headers.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "format/header.h"
#include "format/header_levels.h"
#include "format/member_name.h"

namespace {

// The bytes of a header as they are built, numbers little-endian.
struct HeaderBytes {
    std::vector<uint8_t> bytes;

    void u8(uint8_t value) { bytes.push_back(value); }
    void u16(uint16_t value) {
        u8((uint8_t)value);
        u8((uint8_t)(value >> 8));
    }
    void u32(uint32_t value) {
        u16((uint16_t)value);
        u16((uint16_t)(value >> 16));
    }
    void u64(uint64_t value) {
        u32((uint32_t)value);
        u32((uint32_t)(value >> 32));
    }
    void text(const std::string& value) { bytes.insert(bytes.end(), value.begin(), value.end()); }
    void put_u16_at(size_t at, uint16_t value) {
        bytes[at] = (uint8_t)value;
        bytes[at + 1] = (uint8_t)(value >> 8);
    }
};

struct Extension {
    uint8_t type;
    HeaderBytes data;
};

Extension extension(uint8_t type) {
    Extension made;
    made.type = type;
    return made;
}

// Seconds of a time field that holds them unsigned, 1970 to 2106.
uint32_t unsigned_seconds(int64_t time_value) {
    if (time_value < 0) return 0;
    if (time_value > (int64_t)UINT32_MAX) return UINT32_MAX;
    return (uint32_t)time_value;
}

// The Unix extensions every written header carries: mode, then group and owner ids.
void add_unix_extensions(const EntryHeader* header, std::vector<Extension>* chain) {
    Extension mode = extension(0x50);
    mode.data.u16(header->unix_mode);
    chain->push_back(std::move(mode));
    Extension ids = extension(0x51);
    ids.data.u16(header->unix_gid);
    ids.data.u16(header->unix_uid);
    chain->push_back(std::move(ids));
}

void add_sizes_extension(const EntryHeader* header, std::vector<Extension>* chain) {
    if (!header->wide_sizes) return;
    Extension sizes = extension(0x42);
    sizes.data.u64((uint64_t)header->packed_size);
    sizes.data.u64((uint64_t)header->original_size);
    chain->push_back(std::move(sizes));
}

// The directory extension: the components with 0xFF after each one.
void add_directory_extension(const std::vector<std::string>& components, std::vector<Extension>* chain) {
    if (components.size() < 2) return;
    Extension directory = extension(0x02);
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        directory.data.text(components[i]);
        directory.data.u8(0xFF);
    }
    chain->push_back(std::move(directory));
}

void add_name_extension(const std::string& name, std::vector<Extension>* chain) {
    Extension named = extension(0x01);
    named.data.text(name);
    chain->push_back(std::move(named));
}

// Appends the chain after the size field of its first extension, which out ends with;
// returns the bytes the chain takes.
size_t append_chain(const std::vector<Extension>& chain, HeaderBytes* out) {
    size_t first_size_at = out->bytes.size() - 2;
    size_t start = out->bytes.size();
    size_t size_at = first_size_at;
    for (const Extension& one : chain) {
        size_t size = one.data.bytes.size() + 3;
        if (size > UINT16_MAX) return SIZE_MAX;
        out->put_u16_at(size_at, (uint16_t)size);
        out->u8(one.type);
        out->bytes.insert(out->bytes.end(), one.data.bytes.begin(), one.data.bytes.end());
        size_at = out->bytes.size();
        out->u16(0);
    }
    return out->bytes.size() - start;
}

[[noreturn]] void cannot_hold(const EntryHeader* header) {
    // The callers refuse such files first; a header that cannot hold its member is
    // never written.
    fatal_error(header->name, ENAMETOOLONG);
}

std::vector<std::string> stored_components(const EntryHeader* header) {
    std::vector<std::string> components;
    if (!encode_stored_path(stored_name_of(header->name), &components) || holds_folder_separator_byte(components)) {
        fatal_error(header->name, EILSEQ);
    }
    return components;
}

// The base header holds the whole path, "\\" between its components, when it fits and no
// component holds a "\\" byte of its own (the second byte of a Shift_JIS character can).
bool path_fits_base(const std::vector<std::string>& components, std::string* path) {
    path->clear();
    for (size_t i = 0; i < components.size(); ++i) {
        if (components[i].find('\\') != std::string::npos) return false;
        if (i > 0) *path += '\\';
        *path += components[i];
    }
    return path->size() <= (size_t)MAX_LEVEL1_BASE_NAME;
}

std::vector<uint8_t> level1_bytes(const EntryHeader* header) {
    std::vector<std::string> components = stored_components(header);
    std::vector<Extension> chain;
    std::string base_name;
    if (!path_fits_base(components, &base_name)) {
        base_name.clear();
        add_name_extension(components.back(), &chain);
        add_directory_extension(components, &chain);
    }
    add_unix_extensions(header, &chain);
    Extension time = extension(0x54);
    time.data.u32(unsigned_seconds(header->mtime));
    chain.push_back(std::move(time));
    add_sizes_extension(header, &chain);

    HeaderBytes out;
    out.u16(0);  // size and checksum, set below
    out.text(std::string(header->method_id, 5));
    out.u32(0);  // skip size, set below
    out.u32((uint32_t)header->original_size);
    out.u32(header->dos_stamp);
    out.u8((uint8_t)header->attribute);
    out.u8(1);
    out.u8((uint8_t)base_name.size());
    out.text(base_name);
    out.u16(header->crc);
    out.u8((uint8_t)'U');
    out.u16(0);
    size_t base_length = out.bytes.size();
    size_t chain_bytes = append_chain(chain, &out);
    if (chain_bytes == SIZE_MAX) cannot_hold(header);
    uint64_t skip = (uint64_t)header->packed_size + chain_bytes;
    out.bytes[0] = (uint8_t)(base_length - 2);
    out.bytes[7] = (uint8_t)skip;
    out.bytes[8] = (uint8_t)(skip >> 8);
    out.bytes[9] = (uint8_t)(skip >> 16);
    out.bytes[10] = (uint8_t)(skip >> 24);
    out.bytes[1] = header_checksum(out.bytes.data() + 2, (int)base_length - 2);
    return out.bytes;
}

std::vector<uint8_t> level2_bytes(const EntryHeader* header) {
    std::vector<std::string> components = stored_components(header);
    std::vector<Extension> chain;
    Extension crc = extension(0x00);
    crc.data.u16(0);
    chain.push_back(std::move(crc));
    add_name_extension(components.back(), &chain);
    add_directory_extension(components, &chain);
    add_unix_extensions(header, &chain);
    add_sizes_extension(header, &chain);

    HeaderBytes out;
    out.u16(0);  // total size, set below
    out.text(std::string(header->method_id, 5));
    out.u32((uint32_t)header->packed_size);
    out.u32((uint32_t)header->original_size);
    out.u32(unsigned_seconds(header->mtime));
    out.u8(0x20);
    out.u8(2);
    out.u16(header->crc);
    out.u8((uint8_t)'U');
    out.u16(0);
    size_t crc_at = out.bytes.size() + 1;  // after the type byte of the first extension
    if (append_chain(chain, &out) == SIZE_MAX) cannot_hold(header);
    // A total whose low byte is 0 would stand where a reader looks for the end marker.
    if ((out.bytes.size() & 0xFF) == 0) out.u8(0);
    if (out.bytes.size() > UINT16_MAX) cannot_hold(header);
    out.put_u16_at(0, (uint16_t)out.bytes.size());
    out.put_u16_at(crc_at, header_crc(out.bytes.data(), out.bytes.size(), crc_at));
    return out.bytes;
}

}  // namespace

int write_extended_header(FILE* stream, const EntryHeader* header) {
    std::vector<uint8_t> bytes = header->level == 1 ? level1_bytes(header) : level2_bytes(header);
    // A header written only in part would leave a damaged archive.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) fatal_error("cannot write to temporary file", errno);
    return (int)bytes.size();
}
