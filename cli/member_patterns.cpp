// Member patterns: unzip's wildcard match, and the engine's member filter built on it.
#include "cli/member_patterns.h"

#include <cstdio>

#include "cli/display_escape.h"
#include "cli/messages.h"
#include "tool/query.h"

namespace {

const std::vector<const char*>* includePatterns = nullptr;
const std::vector<const char*>* excludePatterns = nullptr;
std::vector<bool> includeMatched;

// A set starting at pattern (just behind its '['); sets *end behind the ']' and returns
// whether c is in the set. Returns false with *end null for a set without its ']'.
bool SetContains(const char* pattern, unsigned char c, const char** end) {
    const char* p = pattern;
    const bool negated = *p == '!' || *p == '^';
    if (negated) ++p;
    bool found = false;
    // A ']' right at the start is a member of the set, not its end.
    for (bool first = true; *p != '\0' && (first || *p != ']'); first = false) {
        unsigned char low = static_cast<unsigned char>(*p);
        unsigned char high = low;
        if (p[1] == '-' && p[2] != '\0' && p[2] != ']') {
            high = static_cast<unsigned char>(p[2]);
            p += 3;
        } else {
            ++p;
        }
        if (c >= low && c <= high) found = true;
    }
    if (*p != ']') {
        *end = nullptr;
        return false;
    }
    *end = p + 1;
    return found != negated;
}

bool MatchesAny(const std::vector<const char*>* patterns, const char* name,
                std::vector<bool>* matched) {
    bool any = false;
    for (size_t i = 0; i < patterns->size(); ++i) {
        if (!WildcardMatch((*patterns)[i], name)) continue;
        any = true;
        if (matched == nullptr) break;
        (*matched)[i] = true;
    }
    return any;
}

bool Selected(void* /*self*/, const char* engineName) {
    const std::string name = StoredName(engineName);
    if (!includePatterns->empty() && !MatchesAny(includePatterns, name.c_str(), &includeMatched)) {
        return false;
    }
    return !MatchesAny(excludePatterns, name.c_str(), nullptr);
}

// The include patterns that matched no member, in command-line order.
std::vector<const char*> Unmatched() {
    std::vector<const char*> unmatched;
    if (includePatterns == nullptr) return unmatched;
    for (size_t i = 0; i < includePatterns->size(); ++i) {
        if (!includeMatched[i]) unmatched.push_back((*includePatterns)[i]);
    }
    return unmatched;
}

}  // namespace

bool WildcardMatch(const char* pattern, const char* name) {
    for (;;) {
        switch (*pattern) {
        case '\0': return *name == '\0';
        case '*':
            while (*pattern == '*') ++pattern;
            if (*pattern == '\0') return true;
            for (const char* rest = name;; ++rest) {
                if (WildcardMatch(pattern, rest)) return true;
                if (*rest == '\0') return false;
            }
        case '?':
            if (*name == '\0') return false;
            ++pattern;
            ++name;
            break;
        case '[': {
            if (*name == '\0') return false;
            const char* end = nullptr;
            const bool in = SetContains(pattern + 1, static_cast<unsigned char>(*name), &end);
            if (end == nullptr) {
                // No closing bracket: the '[' is an ordinary character.
                if (*name != '[') return false;
                ++pattern;
            } else {
                if (!in) return false;
                pattern = end;
            }
            ++name;
            break;
        }
        default:
            if (*pattern != *name) return false;
            ++pattern;
            ++name;
            break;
        }
    }
}

void SelectionInstall(ToolSession& session, const std::vector<const char*>* includes,
                      const std::vector<const char*>* excludes) {
    includePatterns = includes;
    excludePatterns = excludes;
    includeMatched.assign(includes->size(), false);
    if (includes->empty() && excludes->empty()) return;
    ToolSetMemberFilter(session, Selected, nullptr);
}

// A pattern that selected nothing is worth a word, as the user may have mistyped it; an
// archive whose directory could not be read had no members to match.
void SelectionReportUnmatched(const ToolSession& session) {
    if (!ToolDirectoryWasRead(session)) return;
    for (const char* pattern : Unmatched()) {
        fputs(NoMemberMatchesLine(EscapeControls(pattern)).c_str(), stderr);
    }
}
