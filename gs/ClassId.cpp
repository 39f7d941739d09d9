/*
 * Turns id texts into class name, version and pointer flag, and builds such texts from those
 * parts. Text given by the program or read from a stream goes through the parser, while an id made
 * from a prefix has the prefix checked first and the text composed from it. Both paths derive the
 * class name by the same routine, and a failed parse leaves that name empty, which is what marks
 * the id as not valid. The remaining methods split template ids, compare ids and store them.
 */
#include "gs/ClassId.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "gs/BinaryIODetail.h"
#include "gs/IOException.h"

namespace gs {

namespace {

// Unsigned base-10 conversion that must consume at least one character and
// stop exactly at `end`.
bool convertVersion(const char* begin, const char* end, unsigned* version) {
    char* stop = nullptr;
    const unsigned long value = std::strtoul(begin, &stop, 10);
    // When strtoul finds no number it leaves stop at begin, which rejects an empty text. For "12a"
    // it stops at the "a", short of end, so that is rejected too.
    if (stop == begin || stop != end) return false;
    *version = static_cast<unsigned>(value);
    return true;
}

// Prefix rules of initialize: not empty; every group opens after the first
// character, is not nested and holds an unsigned number.
bool isValidPrefix(const std::string& prefix) {
    // "std::vector<int(0)>" passes; "a()", "a((1))", "(1)a" and "a(1" all fail. Since the first
    // character can be neither parenthesis, a prefix that passes always yields a class name that
    // is not empty.
    if (prefix.empty()) return false;
    bool open = false;
    std::size_t groupStart = 0;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = prefix[i];
        if (c == '(') {
            if (i == 0 || open) return false;
            open = true;
            groupStart = i + 1;
        } else if (c == ')') {
            if (!open || i == groupStart) return false;
            // The group content is copied so the conversion stops at its end.
            const std::string content = prefix.substr(groupStart, i - groupStart);
            unsigned ignored = 0;
            if (!convertVersion(content.c_str(), content.c_str() + content.size(), &ignored)) return false;
            open = false;
        }
    }
    return !open;
}

} // namespace

ClassId::ClassId(const std::string& idText) : m_id(idText) {
    if (!parse())
        throw std::invalid_argument(
            "In gs::ClassId::ClassId(const std::string&): invalid input id string \"" + idText + "\"");
}

ClassId::ClassId(std::istream& in, int) {
    std::uint32_t length = 0;
    detail::readPod(in, &length);
    // A zero length skips the read and leaves the text empty, so the parser refuses it and the
    // error is invalid data, not a read failure.
    if (in && length) detail::readChars(in, length, &m_id);
    if (in.fail() || in.bad())
        throw IOReadFailure("In gs::ClassId::ClassId(std::istream&, int): input stream failure");
    if (!parse())
        throw IOInvalidData("In gs::ClassId::ClassId(std::istream&, int): read invalid id string \"" + m_id + "\"");
}

ClassId::ClassId(const char* prefix, unsigned version, bool isPointer) {
    initialize(prefix, version, isPointer);
}

bool ClassId::deriveName() {
    // Ordinary ids fit the stack buffer, so parsing allocates only the
    // strings of the id itself.
    const std::size_t length = m_id.size();
    char stackBuffer[1024];
    std::unique_ptr<char[]> heapBuffer;
    char* buffer = stackBuffer;
    // The name is never longer than the id, so a buffer of the id's length cannot overflow.
    if (length >= sizeof(stackBuffer)) {
        heapBuffer.reset(new char[length + 1]);
        buffer = heapBuffer.get();
    }
    std::size_t nbChars = 0;
    bool open = false;
    // Copies only what lies outside the groups: "std::vector<int(0)>(0)" gives "std::vector<int>".
    // Versions of template parameters therefore vanish from the name as well, while a trailing "*"
    // is kept.
    for (const char c : m_id) {
        if (c == '(') {
            if (open) return false;
            open = true;
        } else if (c == ')') {
            if (!open) return false;
            open = false;
        } else if (!open) {
            buffer[nbChars++] = c;
        }
    }
    if (open) return false;
    m_name.assign(buffer, nbChars);
    return true;
}

bool ClassId::parse() {
    // Cleared first so that nothing of an earlier value survives a failed parse.
    m_name.clear();
    m_version = 0;
    m_isPointer = false;
    if (m_id.empty()) return false;
    if (!deriveName()) {
        m_name.clear();
        return false;
    }
    std::size_t last = m_id.size() - 1;
    if (m_id[last] == '*') {
        m_isPointer = true;
        // A lone "*" has no name or version, and stepping back from index 0 would wrap the
        // unsigned position.
        if (last == 0) {
            m_name.clear();
            return false;
        }
        --last;
    }
    // The version is the last group and must end the text, apart from the "*". In "double(0)" last
    // is 8 and openPos 6, so the text between them, "0", gives version 0. An opening parenthesis
    // at position 0 would leave no class name before it.
    const std::size_t openPos = (m_id[last] == ')') ? m_id.rfind('(', last) : std::string::npos;
    if (openPos == std::string::npos || openPos == 0 ||
        !convertVersion(m_id.c_str() + openPos + 1, m_id.c_str() + last, &m_version)) {
        m_name.clear();
        m_version = 0;
        m_isPointer = false;
        return false;
    }
    return true;
}

void ClassId::initialize(const char* prefix, unsigned version, bool isPointer) {
    if (prefix == nullptr) throw std::invalid_argument("In gs::ClassId::initialize: NULL class name prefix.");
    const std::string text(prefix);
    if (!isValidPrefix(text))
        throw std::invalid_argument("In gs::ClassId::initialize: bad class name prefix \"" + text +
                                    "\". Check for problematic parentheses.");
    m_id = text + "(" + std::to_string(version) + ")";
    if (isPointer) m_id += '*';
    m_version = version;
    m_isPointer = isPointer;
    // Needs the finished text, "*" included. The result can be ignored because the prefix check
    // has already excluded nested and unclosed groups.
    deriveName();
}

void ClassId::setVersion(unsigned version) {
    if (version == m_version) return;
    m_version = version;
    // The last "(" opens the version, as parameter groups come earlier: setting version 2 on
    // "std::vector<int(0)>(0)" cuts after ">" and gives "std::vector<int(0)>(2)". The cut also
    // drops the "*", which is put back below.
    const std::size_t openPos = m_id.rfind('(');
    m_id = m_id.substr(0, openPos) + "(" + std::to_string(version) + ")";
    if (m_isPointer) m_id += '*';
}

void ClassId::templateParameters(std::vector<std::vector<ClassId>>* parameters) const {
    parameters->clear();
    const std::size_t first = m_id.find('<');
    const std::size_t last = m_id.rfind('>');
    if (first == std::string::npos || last == std::string::npos || first >= last) return;

    // The first pass only checks the brackets and counts the commas outside nested ones.
    // "std::map<int(0),double(0),std::less<int(0)>(0)>(0)" has two, hence three parameters.
    int depth = 0;
    std::size_t nbCommas = 0;
    for (std::size_t i = first + 1; i < last; ++i) {
        const char c = m_id[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (c == ',' && depth == 0)
            ++nbCommas;
    }
    if (depth != 0)
        throw std::invalid_argument(
            "In gs::ClassId::templateParameters: unbalanced angle brackets in the template id \"" + m_id + "\"");

    // The second pass splits by the same depth rule as the count, so iParam stays within this
    // size.
    parameters->resize(nbCommas + 1);
    for (auto& entry : *parameters) entry.reserve(1);

    std::size_t pieceStart = first + 1;
    std::size_t iParam = 0;
    depth = 0;
    // Runs up to and including the closing bracket, which ends the last parameter as a comma ends
    // the others.
    for (std::size_t i = first + 1; i <= last; ++i) {
        const char c = m_id[i];
        if (i < last && c == '<') {
            ++depth;
        } else if (i < last && c == '>') {
            --depth;
        } else if (i == last || (c == ',' && depth == 0)) {
            // Blanks around a parameter are trimmed. A piece left empty, as in "a<>(0)", makes the
            // ClassId constructor throw.
            std::size_t begin = pieceStart;
            std::size_t end = i;
            while (begin < end && std::isspace(static_cast<unsigned char>(m_id[begin]))) ++begin;
            while (end > begin && std::isspace(static_cast<unsigned char>(m_id[end - 1]))) --end;
            (*parameters)[iParam++].push_back(ClassId(m_id.substr(begin, end - begin)));
            pieceStart = i + 1;
        }
    }
}

void ClassId::ensureSameId(const ClassId& found) const {
    if (!isValid()) throw std::invalid_argument("In gs::ClassId::ensureSameId: reference id is not valid");
    if (!found.isValid()) throw std::invalid_argument("In gs::ClassId::ensureSameId: argument id is not valid");
    // Compares the whole text, so a different version, parameter version or pointer mark is enough
    // to fail.
    if (m_id != found.m_id)
        throw std::invalid_argument("In gs::ClassId::ensureSameId: expected \"" + m_id + "\", got \"" + found.m_id +
                                    "\"");
}

void ClassId::ensureSameName(const ClassId& found) const {
    if (!isValid()) throw std::invalid_argument("In gs::ClassId::ensureSameName: reference id is not valid");
    if (!found.isValid()) throw std::invalid_argument("In gs::ClassId::ensureSameName: argument id is not valid");
    // Versions are ignored here, those of template parameters too, but the "*" belongs to the name
    // and still counts.
    if (m_name != found.m_name)
        throw std::invalid_argument("In gs::ClassId::ensureSameName: expected class name \"" + m_name +
                                    "\", got \"" + found.m_name + "\"");
}

void ClassId::ensureVersionInRange(unsigned minVersion, unsigned maxVersion) const {
    if (!isValid()) throw std::invalid_argument("In gs::ClassId::ensureVersionInRange: id is not valid");
    // Both bounds are allowed: the range 1 to 3 accepts 1 and 3 and refuses 0 and 4.
    if (m_version < minVersion || m_version > maxVersion)
        throw std::invalid_argument("In gs::ClassId::ensureVersionInRange: expected version number for class " +
                                    m_name + " to be in range [" + std::to_string(minVersion) + ", " +
                                    std::to_string(maxVersion) + "], got " + std::to_string(m_version));
}

bool ClassId::write(std::ostream& out) const {
    // Only the id text is stored; name, version and pointer flag are parsed from it again on
    // reading.
    return detail::writeString(out, m_id) && !out.fail() && !out.bad();
}

} // namespace gs
