// Archives for the extraction commands, crafted byte by byte, and a place to run them.
#pragma once
#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "archive_builder.h"
#include "test_support.h"

namespace extract_fixtures {

using namespace testing_support;

// A member of any method whose archived data and original bytes are both known.
inline MemberPlan packed_member(const std::string& method, const std::string& name, const Bytes& packed,
                                const Bytes& original, bool with_crc = true) {
    MemberPlan m;
    m.method = method;
    m.name = name;
    m.data = packed;
    m.original_size = (int32_t)original.size();
    m.with_crc = with_crc;
    m.crc = with_crc ? crc16(original) : 0;
    return m;
}

// "-lh1-" data of the text abc.
inline const Bytes LH1_ABC = {0xF6, 0xFB, 0xBD, 0xE0};

// "-lz5-" data made of literals only: a flag byte 0xFF before every eight bytes.
inline Bytes lz5_literals(const Bytes& text) {
    Bytes packed;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i % 8 == 0) packed.push_back(0xFF);
        packed.push_back(text[i]);
    }
    return packed;
}

// A member whose header carries a Unix extension with the given mode and time.
inline MemberPlan unix_member(MemberPlan m, uint16_t mode, int32_t time_value) {
    m.system_type = 'U';
    m.extension = unix_extension(time_value, mode);
    return m;
}

inline MemberPlan directory_member(const std::string& name, int32_t time_value = 645460230) {
    MemberPlan m;
    m.name = name;
    m.attribute = 0x10;
    m.crc = crc16({});
    return unix_member(m, 0x41ED, time_value);
}

// The names in a directory (not recursive), sorted.
inline std::vector<std::string> entries_of(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A scratch directory with a working directory "work" inside it, so that a write outside
// the working directory lands where a test can see it.
struct Workspace {
    ScratchDir scratch;
    std::string work = scratch / "work";
    Workspace() { ::mkdir(work.c_str(), 0777); }
    std::string at(const std::string& name) const { return work + "/" + name; }
    void archive(const std::string& name, const std::vector<MemberPlan>& members) const {
        write_file(at(name), archive_bytes(members));
    }
    RunResult run(const std::vector<std::string>& args, const std::string& answers = "") const {
        RunOptions options;
        options.directory = work;
        options.stdin_data = answers;
        return run_pemrix(args, options);
    }
};

// The member names of a quiet short listing, with "/" for either separator.
inline std::set<std::string> listed_names(const std::string& listing) {
    std::set<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::string name = line.size() > 28 ? line.substr(28) : "";
        for (char& c : name) {
            if (c == '\\') c = '/';
        }
        names.insert(name);
    }
    return names;
}

}  // namespace extract_fixtures
