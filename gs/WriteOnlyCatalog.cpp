/*
 * Numbers and writes catalog entries one at a time, keeping counters in place of the entries
 * themselves. A new catalog starts from a given first id, while read rebuilds the counters from
 * stored entries so that createEntry goes on where they ended. Lookups throw, as there is nothing
 * in memory to search.
 */
#include "gs/WriteOnlyCatalog.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <ostream>

#include "gs/BinaryIODetail.h"
#include "gs/CatalogEntry.h"
#include "gs/IOException.h"

namespace gs {

WriteOnlyCatalog::WriteOnlyCatalog(std::ostream* stream, unsigned long long firstId)
    : m_stream(stream), m_firstId(firstId ? firstId : 1) {}

const ClassId& WriteOnlyCatalog::currentClassId() {
    static const ClassId id("gs::WriteOnlyCatalog", 2, false);
    return id;
}

std::vector<std::string> WriteOnlyCatalog::allCategories() const {
    throw IOReadFailure(
        "In gs::WriteOnlyCatalog::allCategories: categories can not be retrieved from a write-only catalog");
}

std::shared_ptr<const CatalogEntry> WriteOnlyCatalog::retrieveEntry(unsigned long long) const {
    throw IOReadFailure("In gs::WriteOnlyCatalog::retrieveEntry: entries can not be retrieved from a write-only catalog");
}

bool WriteOnlyCatalog::retrieveStreampos(unsigned long long, unsigned*, unsigned long long*, std::streampos*) const {
    throw IOReadFailure(
        "In gs::WriteOnlyCatalog::retrieveStreampos: stream positions can not be retrieved from a write-only catalog");
}

void WriteOnlyCatalog::search(const SearchPattern&, const SearchPattern&, std::vector<unsigned long long>*) const {
    throw IOReadFailure("In gs::WriteOnlyCatalog::search: entries can not be searched in a write-only catalog");
}

unsigned long long WriteOnlyCatalog::createEntry(const ItemDescriptor& descriptor, unsigned compressionCode,
                                                 unsigned long long itemLength, const ItemLocation& location,
                                                 unsigned long long offset) {
    // The count, not the last id, tells whether an entry exists: a first id of 5 gives 5, then 6,
    // 7.
    const unsigned long long id = m_count ? m_lastId + 1 : m_firstId;
    // This destroys the previous entry, so a pointer got earlier from latestEntry no longer holds.
    m_lastEntry.reset(new CatalogEntry(descriptor, id, compressionCode, itemLength, location, offset));
    if (m_stream == nullptr || !m_lastEntry->write(*m_stream)) {
        // After a failure latestEntry gives null and the counters stay as they were, so the next
        // call tries the same id. 0 can mean failure because the constructor never lets ids start
        // there.
        m_lastEntry.reset();
        return 0;
    }
    ++m_count;
    m_lastId = id;
    m_highestItemEnd = std::max(m_highestItemEnd, m_lastEntry->itemEnd());
    return id;
}

bool WriteOnlyCatalog::write(std::ostream& out) const {
    detail::writePod(out, static_cast<std::int64_t>(-1));
    if (out.fail() || out.bad()) return false;
    return CatalogEntry::currentClassId().write(out) && ItemLocation::classId().write(out);
}

WriteOnlyCatalog* WriteOnlyCatalog::read(const ClassId& storedId, std::istream& in) {
    currentClassId().ensureSameName(storedId);
    storedId.ensureVersionInRange(1, 2);
    // Version 1 has no leading int64; reading one there would swallow the start of the class ids.
    if (storedId.version() > 1) {
        std::int64_t ignored = 0;
        detail::readPod(in, &ignored);
    }
    // A stream with no output side gives null here, and createEntry then returns 0.
    std::unique_ptr<WriteOnlyCatalog> catalog(new WriteOnlyCatalog(dynamic_cast<std::ostream*>(&in), 1));
    // The same checks as the reading catalog: a catalog that reading refuses
    // takes no new entries either.
    detail::readEntrySequence(in, -1, "WriteOnlyCatalog::read", [&catalog](std::unique_ptr<CatalogEntry> entry) {
        // Stored ids 5, 6, 7 leave first 5, last 7 and count 3, so the next entry gets 8.
        if (catalog->m_count == 0) catalog->m_firstId = entry->id();
        catalog->m_lastId = entry->id();
        catalog->m_highestItemEnd = std::max(catalog->m_highestItemEnd, entry->itemEnd());
        ++catalog->m_count;
    });
    return catalog.release();
}

} // namespace gs
