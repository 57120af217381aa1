#include "select/name_pattern.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

inline bool is_separator(char c) {
    return c == '/' || c == '\\';
}

inline unsigned char fold(char c) {
    if (c >= 'A' && c <= 'Z') return (unsigned char)(c - 'A' + 'a');
    if (c == '\\') return '/';
    return (unsigned char)c;
}

size_t length_without_end_separators(const char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && is_separator(text[length - 1])) --length;
    return length;
}

enum TokenKind { ONE_CHARACTER, ANY_CHARACTER, SET, STAR, GLOBSTAR, GLOBSTAR_SEPARATOR };

struct Token {
    TokenKind kind;
    unsigned char character;  // ONE_CHARACTER, folded
    bool negated;             // SET
    std::string set;          // SET: pairs of folded bytes, each a range from the first to the second
};

// The "[...]" at pattern[at]; false when it has no closing "]" (then "[" is a character).
bool read_set(const char* pattern, size_t length, size_t* at, Token* found) {
    Token set{SET, 0, false, {}};
    Token* token = &set;
    size_t i = *at + 1;
    token->negated = i < length && (pattern[i] == '!' || pattern[i] == '^');
    if (token->negated) ++i;
    size_t first = i;
    for (; i < length; ++i) {
        // A "]" right after the opening (or its negation) belongs to the set.
        if (pattern[i] == ']' && i > first) break;
        unsigned char low = fold(pattern[i]);
        unsigned char high = low;
        if (i + 2 < length && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = fold(pattern[i + 2]);
            i += 2;
        }
        token->set.push_back((char)low);
        token->set.push_back((char)high);
    }
    if (i >= length) return false;
    *at = i + 1;
    *found = std::move(set);
    return true;
}

std::vector<Token> read_pattern(const char* pattern, size_t length) {
    std::vector<Token> tokens;
    for (size_t at = 0; at < length;) {
        Token token{ONE_CHARACTER, 0, false, {}};
        char c = pattern[at];
        if (c == '*') {
            size_t stars = 0;
            while (at < length && pattern[at] == '*') ++stars, ++at;
            token.kind = stars == 1 ? STAR : GLOBSTAR;
            if (token.kind == GLOBSTAR && at < length && is_separator(pattern[at])) {
                token.kind = GLOBSTAR_SEPARATOR;
                ++at;
            }
        } else if (c == '?') {
            token.kind = ANY_CHARACTER;
            ++at;
        } else if (c == '[' && read_set(pattern, length, &at, &token)) {
            // at is past the "]".
        } else {
            token.character = fold(c);
            ++at;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool in_set(const Token& token, unsigned char c) {
    bool found = false;
    for (size_t i = 0; i + 1 < token.set.size(); i += 2) {
        if ((unsigned char)token.set[i] <= c && c <= (unsigned char)token.set[i + 1]) found = true;
    }
    return found != token.negated;
}

}  // namespace

bool has_pattern_characters(const char* text) {
    return std::strpbrk(text, "*?[") != nullptr;
}

// matched[j]: the tokens from the current one on match path[j..]. Rows are worked out from
// the last token back, so every path is looked at once per token (no backtracking).
bool pattern_matches(const char* pattern, const char* path) {
    std::vector<Token> tokens = read_pattern(pattern, length_without_end_separators(pattern));
    size_t n = length_without_end_separators(path);
    std::vector<char> next(n + 1, 0);  // the row of the token after the current one
    std::vector<char> row(n + 1, 0);
    next[n] = 1;
    for (size_t t = tokens.size(); t-- > 0;) {
        const Token& token = tokens[t];
        bool through_separator = false;  // GLOBSTAR_SEPARATOR: some later separator ends the run
        for (size_t j = n + 1; j-- > 0;) {
            bool here = j < n;
            unsigned char c = here ? fold(path[j]) : 0;
            bool separator = here && c == '/';
            bool match = false;
            switch (token.kind) {
            case ONE_CHARACTER: match = here && c == token.character && next[j + 1]; break;
            case ANY_CHARACTER: match = here && !separator && next[j + 1]; break;
            case SET: match = here && !separator && in_set(token, c) && next[j + 1]; break;
            case STAR: match = next[j] || (here && !separator && row[j + 1]); break;
            case GLOBSTAR: match = next[j] || (here && row[j + 1]); break;
            case GLOBSTAR_SEPARATOR:
                through_separator = here && ((separator && next[j + 1]) || through_separator);
                match = next[j] || through_separator;
                break;
            }
            row[j] = match;
        }
        next.swap(row);
    }
    return next[0] != 0;
}

bool path_beneath(const char* folder, const char* path) {
    size_t length = length_without_end_separators(folder);
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        if (path[i] == '\0' || fold(path[i]) != fold(folder[i])) return false;
    }
    return is_separator(path[length]);
}
