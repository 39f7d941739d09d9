#pragma once

#include <regex>
#include <string>

namespace gs {

/// A name or category search key: an exact text, or an ECMAScript regular
/// expression that must match a whole text.
class SearchPattern {
public:
    /// Exact pattern; a null pointer stands for the empty text.
    SearchPattern(const char* text);
    SearchPattern(const std::string& text);

    /// Regular-expression pattern when useRegex is set, exact pattern
    /// otherwise. A bad expression raises std::regex_error; one longer than
    /// 1000 characters, or repeating more than 2000 elements once its counted
    /// repetitions are written out, std::invalid_argument. Texts of any
    /// length are then matched in time proportional to the text times the
    /// expression, without deep recursion; back-references are refused.
    SearchPattern(const std::string& text, bool useRegex);

    bool matches(const std::string& text) const;

    const std::string& text() const { return m_text; }
    const std::regex& expression() const { return m_expression; }
    bool isRegex() const { return m_isRegex; }

private:
    std::string m_text;
    std::regex m_expression;
    bool m_isRegex = false;
};

} // namespace gs
