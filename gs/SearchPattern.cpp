#include "gs/SearchPattern.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace gs {

namespace {

// The regex compiler of the standard library recurses once per element of a
// sequence and once per nesting level, and its matcher once per state of an
// epsilon path; these bounds keep both far below a thread's stack.
constexpr std::size_t kMaxExpressionLength = 1000;
constexpr unsigned long long kMaxExpandedElements = 2000;

// An upper bound of the elements the compiled expression holds once its
// counted repetitions are written out (a{3} is three copies of a).
unsigned long long expandedElements(const std::string& text) {
    struct Group {
        unsigned long long size = 0;
        unsigned long long last = 0;
    };
    const auto saturated = [](unsigned long long a, unsigned long long b) {
        return b != 0 && a > kMaxExpandedElements * 4 / b ? kMaxExpandedElements * 4 : a * b;
    };
    std::vector<Group> groups(1);
    const auto addElement = [&groups](unsigned long long size) {
        groups.back().size = std::min(groups.back().size + size, kMaxExpandedElements * 4);
        groups.back().last = size;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
            addElement(1);
        } else if (c == '[') {
            // A class is one element; ']' right after '[' or '[^' is a member.
            std::size_t j = i + 1;
            if (j < text.size() && text[j] == '^') ++j;
            if (j < text.size() && text[j] == ']') ++j;
            while (j < text.size() && text[j] != ']') j += text[j] == '\\' ? 2 : 1;
            i = j;
            addElement(1);
        } else if (c == '(') {
            groups.emplace_back();
            // The group's own begin and end states.
            groups.back().size = 2;
        } else if (c == ')' && groups.size() > 1) {
            const unsigned long long size = groups.back().size;
            groups.pop_back();
            addElement(size);
        } else if (c == '{') {
            // {n}, {n,} or {n,m}: the last element is copied max(n, m) + 1 times at most.
            std::size_t j = i + 1;
            unsigned long long largest = 0;
            unsigned long long value = 0;
            bool digits = false;
            while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == ',')) {
                if (text[j] == ',') {
                    largest = std::max(largest, value);
                    value = 0;
                } else {
                    value = std::min(value * 10 + static_cast<unsigned long long>(text[j] - '0'), kMaxExpandedElements * 4);
                    digits = true;
                }
                ++j;
            }
            if (!digits || j >= text.size() || text[j] != '}') {
                addElement(1);
                continue;
            }
            largest = std::max(largest, value) + 1;
            Group& group = groups.back();
            const unsigned long long copies = saturated(group.last, largest);
            group.size = std::min(group.size - std::min(group.size, group.last) + copies, kMaxExpandedElements * 4);
            group.last = copies;
            i = j;
        } else if (c == '+') {
            // a+ is compiled as a a*.
            Group& group = groups.back();
            group.size = std::min(group.size + group.last, kMaxExpandedElements * 4);
        } else {
            addElement(1);
        }
    }
    unsigned long long total = 0;
    for (const Group& group : groups) total = std::min(total + group.size, kMaxExpandedElements * 4);
    return total;
}

std::regex compiled(const std::string& text) {
    if (text.size() > kMaxExpressionLength)
        throw std::invalid_argument("In gs::SearchPattern constructor: the regular expression has " +
                                    std::to_string(text.size()) + " characters, at most " +
                                    std::to_string(kMaxExpressionLength) + " are accepted");
    if (expandedElements(text) > kMaxExpandedElements)
        throw std::invalid_argument("In gs::SearchPattern constructor: the regular expression repeats more than " +
                                    std::to_string(kMaxExpandedElements) + " elements");
    std::regex::flag_type flags = std::regex::ECMAScript;
#if defined(__GLIBCXX__)
    // The breadth-first matcher: its recursion follows the expression, not
    // the text, so a stored name of any length is matched (back-references
    // are refused with std::regex_error).
    flags |= std::regex_constants::__polynomial;
#endif
    return std::regex(text, flags);
}

} // namespace

SearchPattern::SearchPattern(const char* text) : m_text(text ? text : "") {}

SearchPattern::SearchPattern(const std::string& text) : m_text(text) {}

SearchPattern::SearchPattern(const std::string& text, bool useRegex) : m_text(text), m_isRegex(useRegex) {
    if (useRegex) m_expression = compiled(text);
}

bool SearchPattern::matches(const std::string& text) const {
    return m_isRegex ? std::regex_match(text, m_expression) : text == m_text;
}

} // namespace gs
