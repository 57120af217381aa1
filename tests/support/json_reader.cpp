/*
 * Parses JSON text into a tree of JsonValue, either one value for the whole text or one object per
 * line. A recursive-descent reader moves a single offset over the text: value chooses by the first
 * character, and array and object call it again for what they hold. A false result passes straight
 * up through the callers, and the message recorded first is the one reported. The reading is
 * strict, refusing duplicate keys, leading zeros, malformed UTF-8 and deep nesting. Lookups and
 * integer conversion work later on the finished tree.
 */
#include "json_reader.h"

#include <cerrno>
#include <cstdlib>

namespace testing_support {

namespace {

struct Reader {
    // Held by reference, so the text must outlive the reader.
    const std::string& text;
    size_t at = 0;
    std::string error;
    int depth = 0;

    // Returns false so that a caller can record the error and give up in one statement. A later
    // message never replaces the first, which lies nearest to the cause.
    bool fail(const std::string& why) {
        if (error.empty()) error = why + " at byte " + std::to_string(at);
        return false;
    }
    void skip_space() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    }
    bool literal(const char* word) {
        size_t length = std::char_traits<char>::length(word);
        // compare clips at the end of the text, so a cut word such as "tru" is simply unequal.
        // Letters after a whole word are left for the caller to refuse.
        if (text.compare(at, length, word) != 0) return fail("unknown word");
        at += length;
        return true;
    }
    bool digits() {
        size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at > start || fail("digit expected");
    }
    bool number(JsonValue* value) {
        size_t start = at;
        if (text[at] == '-') ++at;
        // A leading 0 must be the whole integer part: 0.5 and -0 pass, 012 fails.
        if (at < text.size() && text[at] == '0') {
            ++at;
            if (at < text.size() && text[at] >= '0' && text[at] <= '9') return fail("leading zero");
        } else if (!digits()) {
            return false;
        }
        if (at < text.size() && text[at] == '.') {
            ++at;
            if (!digits()) return false;
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
            if (!digits()) return false;
        }
        value->kind = JsonValue::NUMBER;
        // Keeps the spelling instead of converting it, so no precision is lost here; integer()
        // converts on request.
        value->number = text.substr(start, at - start);
        return true;
    }
    bool hex4(uint32_t* code) {
        if (at + 4 > text.size()) return fail("short \\u escape");
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text[at++];
            uint32_t digit;
            if (c >= '0' && c <= '9') digit = (uint32_t)(c - '0');
            else if (c >= 'a' && c <= 'f') digit = (uint32_t)(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = (uint32_t)(c - 'A' + 10);
            else return fail("bad \\u escape");
            *code = *code * 16 + digit;
        }
        return true;
    }
    // Example: 0x20AC takes the three-byte branch and becomes E2 82 AC. Surrogates are not checked
    // here, because string() refuses lone ones and joins pairs before calling.
    static void put_utf8(uint32_t code, std::string* out) {
        if (code < 0x80) {
            out->push_back((char)code);
        } else if (code < 0x800) {
            out->push_back((char)(0xC0 | (code >> 6)));
            out->push_back((char)(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out->push_back((char)(0xE0 | (code >> 12)));
            out->push_back((char)(0x80 | ((code >> 6) & 0x3F)));
            out->push_back((char)(0x80 | (code & 0x3F)));
        } else {
            out->push_back((char)(0xF0 | (code >> 18)));
            out->push_back((char)(0x80 | ((code >> 12) & 0x3F)));
            out->push_back((char)(0x80 | ((code >> 6) & 0x3F)));
            out->push_back((char)(0x80 | (code & 0x3F)));
        }
    }
    // One character of raw UTF-8 taken over as it is.
    bool raw_utf8(std::string* out) {
        unsigned char lead = (unsigned char)text[at];
        size_t extra;
        uint32_t smallest;
        // smallest is the lowest code that needs this length. It exposes overlong forms: C0 AF
        // decodes to 0x2F, below 0x80, and is refused.
        if ((lead & 0xE0) == 0xC0) extra = 1, smallest = 0x80;
        else if ((lead & 0xF0) == 0xE0) extra = 2, smallest = 0x800;
        else if ((lead & 0xF8) == 0xF0) extra = 3, smallest = 0x10000;
        else return fail("not UTF-8");
        if (at + extra >= text.size()) return fail("cut UTF-8");
        // Strips the length bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
        // further bytes. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        uint32_t code = lead & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char next = (unsigned char)text[at + k];
            if ((next & 0xC0) != 0x80) return fail("not UTF-8");
            code = (code << 6) | (next & 0x3F);
        }
        if (code < smallest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return fail("not UTF-8");
        out->append(text, at, extra + 1);
        at += extra + 1;
        return true;
    }
    // The caller has already seen the opening quote. Characters are appended without clearing
    // *out, so it must come in empty.
    bool string(std::string* out) {
        ++at;  // the opening quote
        for (;;) {
            if (at >= text.size()) return fail("unterminated string");
            unsigned char c = (unsigned char)text[at];
            if (c == '"') {
                ++at;
                return true;
            }
            if (c < 0x20) return fail("control character in a string");
            if (c >= 0x80) {
                if (!raw_utf8(out)) return false;
                continue;
            }
            ++at;
            if (c != '\\') {
                out->push_back((char)c);
                continue;
            }
            if (at >= text.size()) return fail("unterminated string");
            char e = text[at++];
            switch (e) {
            case '"': out->push_back('"'); break;
            case '\\': out->push_back('\\'); break;
            case '/': out->push_back('/'); break;
            case 'b': out->push_back('\b'); break;
            case 'f': out->push_back('\f'); break;
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'u': {
                uint32_t code;
                if (!hex4(&code)) return false;
                if (code >= 0xDC00 && code <= 0xDFFF) return fail("lone low surrogate");
                if (code >= 0xD800 && code <= 0xDBFF) {
                    uint32_t low;
                    if (text.compare(at, 2, "\\u") != 0) return fail("lone high surrogate");
                    at += 2;
                    if (!hex4(&low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF) return fail("lone high surrogate");
                    // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600. The largest pair gives 0x10FFFF, so four UTF-8 bytes are enough.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                put_utf8(code, out);
                break;
            }
            default: return fail("bad escape");
            }
        }
    }
    bool value(JsonValue* v) {
        // Bounds the recursion and with it the stack. Scalars count as a level too, so a number
        // may stand inside 63 arrays but not 64.
        if (++depth > 64) return fail("nested too deep");
        skip_space();
        if (at >= text.size()) return fail("value expected");
        bool ok;
        char c = text[at];
        if (c == '{') ok = object(v);
        else if (c == '[') ok = array(v);
        else if (c == '"') v->kind = JsonValue::STRING, ok = string(&v->text);
        else if (c == '-' || (c >= '0' && c <= '9')) ok = number(v);
        else if (c == 't') v->kind = JsonValue::BOOLEAN, v->boolean = true, ok = literal("true");
        else if (c == 'f') v->kind = JsonValue::BOOLEAN, ok = literal("false");
        else if (c == 'n') v->kind = JsonValue::NUL, ok = literal("null");
        else ok = fail("value expected");
        --depth;
        // Callers can test for a comma, a bracket or the end of the text directly, without
        // skipping space themselves.
        skip_space();
        return ok;
    }
    bool array(JsonValue* v) {
        v->kind = JsonValue::ARRAY;
        ++at;
        skip_space();
        if (at < text.size() && text[at] == ']') {
            ++at;
            return true;
        }
        for (;;) {
            v->items.emplace_back();
            // The element is filled in place. Its address holds because the nested call grows only
            // the element's own vectors, not this one. After a comma a value is required, so [1,]
            // fails.
            if (!value(&v->items.back())) return false;
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == ']') {
                ++at;
                return true;
            }
            return fail("',' or ']' expected");
        }
    }
    bool object(JsonValue* v) {
        v->kind = JsonValue::OBJECT;
        ++at;
        skip_space();
        if (at < text.size() && text[at] == '}') {
            ++at;
            return true;
        }
        for (;;) {
            skip_space();
            if (at >= text.size() || text[at] != '"') return fail("key expected");
            std::string key;
            if (!string(&key)) return false;
            // The key is looked up before it is added, a linear search through the members so far.
            if (v->find(key) != nullptr) return fail("duplicate key \"" + key + "\"");
            skip_space();
            if (at >= text.size() || text[at] != ':') return fail("':' expected");
            ++at;
            v->members.push_back(JsonMember{key, JsonValue()});
            if (!value(&v->members.back().second)) return false;
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == '}') {
                ++at;
                return true;
            }
            return fail("',' or '}' expected");
        }
    }
};

}  // namespace

// Gives a pointer into members, valid only while that vector is unchanged. Values other than
// objects have no members and yield null.
const JsonValue* JsonValue::find(const std::string& key) const {
    for (const auto& member : members)
        if (member.first == key) return &member.second;
    return nullptr;
}

bool JsonValue::integer(int64_t* value) const {
    // Goes by the spelling, not the amount: 1.0 and 1e3 are refused although they are whole.
    if (kind != NUMBER || number.find_first_of(".eE") != std::string::npos) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise count as one.
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(number.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *value = parsed;
    return true;
}

// On failure *value may hold the part read so far. The error is written only then, and may be
// null.
bool parse_json(const std::string& text, JsonValue* value, std::string* error) {
    Reader reader{text};
    *value = JsonValue();
    bool ok = reader.value(value);
    if (ok && reader.at != text.size()) ok = reader.fail("text after the value");
    if (!ok && error != nullptr) *error = reader.error;
    return ok;
}

// Here error must not be null. Objects from lines before a bad one stay in the list; empty text
// succeeds with none.
bool parse_json_lines(const std::string& text, std::vector<JsonValue>* objects, std::string* error) {
    objects->clear();
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // Each earlier line gave exactly one object, so the count plus one is the line number. The
        // byte offset in a message counts from the start of that line.
        std::string where = "line " + std::to_string(objects->size() + 1) + ": ";
        if (end == std::string::npos) {
            *error = where + "no line end";
            return false;
        }
        JsonValue value;
        if (!parse_json(text.substr(start, end - start), &value, error)) {
            *error = where + *error;
            return false;
        }
        if (value.kind != JsonValue::OBJECT) {
            *error = where + "not an object";
            return false;
        }
        objects->push_back(std::move(value));
        start = end + 1;
    }
    return true;
}

}  // namespace testing_support
