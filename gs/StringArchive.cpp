/*
 * Keeps items back to back in one memory stream and finds them again through a catalog of their
 * start positions. A write calls outputStream, which notes where the item will begin, then streams
 * the bytes, then calls addCatalogEntry, which files that noted position. A read goes from id to
 * catalog position to a seek on the same stream.
 */
#include "gs/StringArchive.h"

#include <stdexcept>
#include <typeinfo>

#include "gs/AbsRecord.h"
#include "gs/ItemLocation.h"

namespace gs {

StringArchive::StringArchive(const char* name) : AbsArchive(name), m_itemPosition(0), m_catalog(1) {}

std::ostream& StringArchive::outputStream() {
    m_stream.clear();
    // Taken after clear, since tellp gives -1 on a failed stream, and before the item's bytes,
    // since addCatalogEntry files this as the item's start.
    m_itemPosition = m_stream.tellp();
    return m_stream;
}

unsigned long long StringArchive::addCatalogEntry(const AbsRecord& record, unsigned compressionCode,
                                                  unsigned long long itemLength) {
    const ItemLocation location(m_itemPosition, "", "");
    return m_catalog.createEntry(record, compressionCode, itemLength, location, 0);
}

std::istream& StringArchive::inputStream(unsigned long long id, long long* itemSize) {
    if (id == 0) throw std::invalid_argument("In gs::StringArchive::inputStream: invalid item id");
    unsigned compressionCode = 0;
    unsigned long long length = 0;
    std::streampos position;
    if (!m_catalog.retrieveStreampos(id, &compressionCode, &length, &position))
        throw std::invalid_argument("In gs::StringArchive::inputStream: failed to locate item with id " +
                                    std::to_string(id));
    if (itemSize) *itemSize = -1;
    m_stream.clear();
    // seekg does nothing while failbit is set, so the clear above has to come first.
    m_stream.seekg(position);
    return m_stream;
}

bool StringArchive::isEqual(const AbsArchive& other) const {
    if (typeid(*this) != typeid(other)) return false;
    const auto* archive = static_cast<const StringArchive*>(&other);
    return m_itemPosition == archive->m_itemPosition && name() == archive->name() &&
           m_stream.isEqual(archive->m_stream) && typeid(m_catalog) == typeid(archive->m_catalog) &&
           m_catalog.isEqual(archive->m_catalog);
}

} // namespace gs
