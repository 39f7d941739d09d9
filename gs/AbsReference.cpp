#include "gs/AbsReference.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "gs/AbsArchive.h"
#include "gs/CatalogEntry.h"

namespace gs {

namespace {

// The lead-in for an exact pattern or a regular expression, then the quoted pattern.
std::string patternText(const char* exact, const char* regex, const SearchPattern& pattern) {
    return std::string(pattern.isRegex() ? regex : exact) + " \"" + pattern.text() + "\"";
}

} // namespace

AbsReference::AbsReference(AbsArchive& archive, const ClassId& type, const char* ioPrototype,
                           const SearchPattern& namePattern, const SearchPattern& categoryPattern)
    : m_archive(archive),
      m_type(type),
      m_ioPrototype(ioPrototype ? ioPrototype : ""),
      m_namePattern(namePattern),
      m_categoryPattern(categoryPattern) {}

bool AbsReference::matchesEntryType(const CatalogEntry& entry) const {
    return m_type.isValid() && entry.type().name() == m_type.name() && entry.ioPrototype() == m_ioPrototype;
}

// When ids 3, 5, 9 arrive, 3 goes to m_firstId, 5 moves both into the list and zeroes m_firstId,
// and 9 is appended. Zero marks an unset m_firstId, so it cannot be an id.
void AbsReference::addItemId(unsigned long long id) {
    if (id == 0) throw std::invalid_argument("In AbsReference::addItemId: invalid item id");
    if (!m_foundIds.empty()) {
        m_foundIds.push_back(id);
    } else if (m_firstId) {
        m_foundIds.push_back(m_firstId);
        m_foundIds.push_back(id);
        m_firstId = 0;
    } else {
        m_firstId = id;
    }
}

void AbsReference::search() {
    m_archive.addMatchesToReference(*this);
    if (!std::is_sorted(m_foundIds.begin(), m_foundIds.end()) ||
        std::adjacent_find(m_foundIds.begin(), m_foundIds.end()) != m_foundIds.end())
        std::sort(m_foundIds.begin(), m_foundIds.end());
    m_searched = true;
}

unsigned long long AbsReference::size() {
    if (!m_searched) search();
    return m_foundIds.empty() ? (m_firstId ? 1 : 0) : m_foundIds.size();
}

unsigned long long AbsReference::id(unsigned index) {
    const unsigned long long nbFound = size();
    if (index >= nbFound) {
        // The query itself, so that a missing record can be told from a wrong index.
        const std::string records = patternText("named", "with a name matching", m_namePattern) +
                                    patternText(" in category", " in a category matching", m_categoryPattern) +
                                    " of type " + m_type.name() + " in archive \"" + m_archive.name() + "\"";
        if (nbFound == 0) throw std::out_of_range("In gs::AbsReference::id: no record " + records);
        throw std::out_of_range("In gs::AbsReference::id: index " + std::to_string(index) + " out of range, " +
                                std::to_string(nbFound) + " records " + records);
    }
    return m_foundIds.empty() ? m_firstId : m_foundIds[index];
}

std::shared_ptr<const CatalogEntry> AbsReference::catalogEntryAt(unsigned index) {
    return m_archive.entryById(id(index));
}

std::istream& AbsReference::openItemStream(unsigned long long id) { return m_archive.inputStream(id, nullptr); }

} // namespace gs
