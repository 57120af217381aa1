// A strict JSON reader for tests that check what the program prints for scripts: one value
// of RFC 8259 and nothing else (whitespace aside), its strings valid UTF-8, no duplicate
// keys. Anything a conforming parser could refuse is refused, with the reason.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct JsonMember;

struct JsonValue {
    enum Kind { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT };
    Kind kind = NUL;
    bool boolean = false;
    std::string number;  // the number as written
    std::string text;    // a string, decoded to UTF-8
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;  // in the order written

    // The member of that key, or nullptr (also when this is no object).
    const JsonValue* find(const std::string& key) const;
    // A number without fraction or exponent as an integer; false otherwise.
    bool integer(int64_t* value) const;
};

// A key and its value (a vector may hold a type still incomplete, a pair may not).
struct JsonMember {
    std::string first;
    JsonValue second;
};

bool parse_json(const std::string& text, JsonValue* value, std::string* error);
// Output of one JSON object a line: every line (each ended by "\n") one object, in order.
bool parse_json_lines(const std::string& text, std::vector<JsonValue>* objects, std::string* error);

}  // namespace testing_support
