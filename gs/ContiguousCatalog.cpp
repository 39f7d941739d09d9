/*
 * Keeps catalog entries in a vector whose position gives the id, and beside it an index from
 * category to names to ids. Creating and reading both append through the same helper, which keeps
 * the two in step. Lookups by id go straight to the vector, while searches use only the index.
 * Writing puts out the body without the catalog's own class id, so reading expects the caller to
 * have consumed that id already.
 */
#include "gs/ContiguousCatalog.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <ostream>

#include "gs/BinaryIODetail.h"
#include "gs/CatalogEntry.h"
#include "gs/IOException.h"

namespace gs {

ContiguousCatalog::ContiguousCatalog(unsigned long long firstId) : m_firstId(firstId ? firstId : 1) {}

const ClassId& ContiguousCatalog::currentClassId() {
    // The version here is the one stored with new bodies, so it has to stay in step with the
    // layout in write and the range accepted by read.
    static const ClassId id("gs::ContiguousCatalog", 2, false);
    return id;
}

void ContiguousCatalog::addEntry(const std::shared_ptr<const CatalogEntry>& entry) {
    m_entries.push_back(entry);
    // The multimap keeps entries that share a category and name, so duplicates all stay findable.
    // m_lastEntry is not touched here, so a catalog filled by reading has no latest entry.
    m_index[entry->category()].emplace(entry->name(), entry->id());
}

unsigned long long ContiguousCatalog::createEntry(const ItemDescriptor& descriptor, unsigned compressionCode,
                                                  unsigned long long itemLength, const ItemLocation& location,
                                                  unsigned long long offset) {
    // Taken before the append: with first id 10 and three entries the new id is 13, stored at
    // position 3.
    const unsigned long long id = m_firstId + m_entries.size();
    auto entry = std::make_shared<const CatalogEntry>(descriptor, id, compressionCode, itemLength, location, offset);
    m_lastEntry = entry;
    addEntry(entry);
    return id;
}

std::vector<std::string> ContiguousCatalog::allCategories() const {
    std::vector<std::string> categories;
    categories.reserve(m_index.size());
    for (const auto& category : m_index) categories.push_back(category.first);
    return categories;
}

std::shared_ptr<const CatalogEntry> ContiguousCatalog::retrieveEntry(unsigned long long id) const {
    // Comparing the offset avoids an overflowing m_firstId + size. With first id 5 and three
    // entries, 7 gives offset 2 and is found; 8 gives 3 and returns null.
    if (id < m_firstId || id - m_firstId >= m_entries.size()) return nullptr;
    return m_entries[id - m_firstId];
}

bool ContiguousCatalog::retrieveStreampos(unsigned long long id, unsigned* compressionCode,
                                          unsigned long long* itemLength, std::streampos* position) const {
    // On an unknown id the three outputs are left as they were.
    if (id < m_firstId || id - m_firstId >= m_entries.size()) return false;
    const CatalogEntry& entry = *m_entries[id - m_firstId];
    *compressionCode = entry.compressionCode();
    *itemLength = entry.itemLength();
    *position = entry.location().streamPosition();
    return true;
}

void ContiguousCatalog::search(const SearchPattern& namePattern, const SearchPattern& categoryPattern,
                               std::vector<unsigned long long>* found) const {
    found->clear();
    const auto addFromCategory = [&](const std::multimap<std::string, unsigned long long>& names) {
        if (namePattern.isRegex()) {
            for (const auto& item : names)
                if (namePattern.matches(item.first)) found->push_back(item.second);
        } else {
            // An exact name uses the multimap's ordering instead of testing each name.
            const auto range = names.equal_range(namePattern.text());
            for (auto it = range.first; it != range.second; ++it) found->push_back(it->second);
        }
    };
    if (categoryPattern.isRegex()) {
        for (const auto& category : m_index)
            if (categoryPattern.matches(category.first)) addFromCategory(category.second);
    } else {
        const auto category = m_index.find(categoryPattern.text());
        if (category != m_index.end()) addFromCategory(category->second);
    }
    // The index yields name order within category order, so ids 5 "b" and 6 "a" arrive as 6, 5;
    // sorting restores id order.
    std::sort(found->begin(), found->end());
}

bool ContiguousCatalog::write(std::ostream& out) const {
    detail::writePod(out, static_cast<std::int64_t>(m_entries.size()));
    bool ok = false;
    if (!out.fail() && !out.bad())
        ok = CatalogEntry::currentClassId().write(out) && ItemLocation::classId().write(out);
    // A failure stops the loop, leaving a partial body in the stream.
    for (auto it = m_entries.begin(); ok && it != m_entries.end(); ++it) ok = (*it)->write(out);
    return ok;
}

bool ContiguousCatalog::isEqual(const AbsCatalog& other) const {
    if (this == &other) return true;
    const auto* catalog = dynamic_cast<const ContiguousCatalog*>(&other);
    if (catalog == nullptr) return false;
    if (m_firstId != catalog->m_firstId || m_index != catalog->m_index ||
        m_entries.size() != catalog->m_entries.size())
        return false;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const CatalogEntry& mine = *m_entries[i];
        const CatalogEntry& theirs = *catalog->m_entries[i];
        // The dynamic types are compared first, so entries of different classes are never equal.
        if (typeid(mine) != typeid(theirs) || !mine.isEqual(theirs)) return false;
    }
    return true;
}

ContiguousCatalog* ContiguousCatalog::readEntries(std::istream& in, std::int64_t count, const char* method) {
    // Owns the catalog until release, so an exception while reading frees it.
    std::unique_ptr<ContiguousCatalog> catalog(new ContiguousCatalog(1));
    detail::readEntrySequence(in, count, std::string("ContiguousCatalog::") + method,
                              [&catalog](std::unique_ptr<CatalogEntry> entry) {
                                  // The first stored entry replaces the provisional first id of 1,
                                  // keeping id minus m_firstId equal to the position.
                                  if (catalog->m_entries.empty()) catalog->m_firstId = entry->id();
                                  catalog->addEntry(std::shared_ptr<const CatalogEntry>(std::move(entry)));
                              });
    return catalog.release();
}

ContiguousCatalog* ContiguousCatalog::read(const ClassId& storedId, std::istream& in) {
    currentClassId().ensureSameName(storedId);
    storedId.ensureVersionInRange(1, 2);
    // Version 1 bodies have no count field, so nothing is consumed before the class ids.
    if (storedId.version() == 1) return readEntries(in, -1, "read_v1");

    std::int64_t count = 0;
    // A failed read leaves 0 and the ClassId reader below reports the stream.
    detail::readPod(in, &count);
    return readEntries(in, count, count < 0 ? "read_v1" : "read");
}

} // namespace gs
