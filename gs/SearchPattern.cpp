#include "gs/SearchPattern.h"

namespace gs {

SearchPattern::SearchPattern(const char* text) : m_text(text ? text : "") {}

SearchPattern::SearchPattern(const std::string& text) : m_text(text) {}

SearchPattern::SearchPattern(const std::string& text, bool useRegex) : m_text(text), m_isRegex(useRegex) {
    if (useRegex) m_expression = std::regex(text, std::regex::ECMAScript);
}

bool SearchPattern::matches(const std::string& text) const {
    return m_isRegex ? std::regex_match(text, m_expression) : text == m_text;
}

} // namespace gs
