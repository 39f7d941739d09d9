/*
 * Builds, compares, stores and reloads the catalog's entries. An entry is stored as its descriptor
 * strings, then its numbers, then its location, and the reader takes the fields back in exactly
 * that order, so the two must change together. The class ids of the entry and of its location are
 * not part of an entry: they stand once at the head of a sequence and are passed down to the
 * reader for every entry that follows.
 */
#include "gs/CatalogEntry.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "gs/BinaryIODetail.h"
#include "gs/IOException.h"

namespace gs {

CatalogEntry::CatalogEntry(const ItemDescriptor& descriptor, unsigned long long id, unsigned compressionCode,
                           unsigned long long itemLength, const ItemLocation& location, unsigned long long offset)
    : ItemDescriptor(descriptor),
      m_id(id),
      m_itemLength(itemLength),
      m_offset(offset),
      m_compressionCode(compressionCode),
      m_location(location) {
    // Entries read from a stream are built here too, so a stored id of 0 raises this same error.
    if (id == 0) throw std::invalid_argument("In CatalogEntry constructor: invalid item id");
}

const ClassId& CatalogEntry::currentClassId() {
    static const ClassId id("gs::CatalogEntry", 1, false);
    return id;
}

ClassId CatalogEntry::classId() const { return currentClassId(); }

bool CatalogEntry::isEqual(const ItemDescriptor& other) const {
    if (this == &other) return true;
    const auto* entry = dynamic_cast<const CatalogEntry*>(&other);
    if (entry == nullptr) return false;
    // The base call must stay qualified: an unqualified one would dispatch back to this override
    // and recurse.
    return ItemDescriptor::isEqual(other) && m_id == entry->m_id && m_itemLength == entry->m_itemLength &&
           m_offset == entry->m_offset && m_compressionCode == entry->m_compressionCode &&
           m_location.isEqual(entry->m_location);
}

unsigned long long CatalogEntry::itemEnd() const {
    // A negative position is caught while still signed; converted to unsigned it would become a
    // huge start.
    const std::streamoff position = static_cast<std::streamoff>(m_location.streamPosition());
    if (position < 0) return 0;
    const unsigned long long start = static_cast<unsigned long long>(position);
    // A hostile length must not wrap around to a small end.
    return m_itemLength > ~0ULL - start ? ~0ULL : start + m_itemLength;
}

bool CatalogEntry::write(std::ostream& out) const {
    std::string buffer;
    const std::string& typeId = type().id();
    // The strings go into the buffer first, so a failure here returns before out has been touched.
    if (!detail::appendString(buffer, typeId) || !detail::appendString(buffer, ioPrototype()) ||
        !detail::appendString(buffer, name()) || !detail::appendString(buffer, category()))
        return false;
    // The casts fix the stored widths whatever the platform's integer sizes; the reader declares
    // the same types.
    detail::appendPod(buffer, static_cast<std::uint64_t>(m_id));
    detail::appendPod(buffer, static_cast<std::uint64_t>(m_itemLength));
    detail::appendPod(buffer, static_cast<std::uint32_t>(m_compressionCode));
    // An offset of 0 is stored as the flag alone, and the reader then keeps its initial 0.
    const std::uint8_t hasOffset = m_offset ? 1 : 0;
    detail::appendPod(buffer, hasOffset);
    if (hasOffset) detail::appendPod(buffer, static_cast<std::uint64_t>(m_offset));
    if (!m_location.append(buffer)) return false;
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    return !out.fail() && !out.bad();
}

CatalogEntry* CatalogEntry::read(const ClassId& storedEntryId, const ClassId& storedLocationId, std::istream& in) {
    currentClassId().ensureSameId(storedEntryId);
    const ClassId type(in, 0);
    std::string ioPrototype;
    std::string name;
    std::string category;
    std::uint64_t id = 0;
    std::uint64_t itemLength = 0;
    std::uint32_t compressionCode = 0;
    std::uint8_t hasOffset = 0;
    std::uint64_t offset = 0;
    if (in) detail::readString(in, &ioPrototype);
    if (in) detail::readString(in, &name);
    if (in) detail::readString(in, &category);
    detail::readPod(in, &id);
    detail::readPod(in, &itemLength);
    detail::readPod(in, &compressionCode);
    detail::readPod(in, &hasOffset);
    if (hasOffset) detail::readPod(in, &offset);
    // One check covers all the reads above, so no entry is built from partly read fields.
    if (in.fail() || in.bad()) return nullptr;

    // The entry keeps its own copy of the location; this one is freed on return, also when a
    // constructor below throws.
    const std::unique_ptr<ItemLocation> location(ItemLocation::read(storedLocationId, in));
    const ItemDescriptor descriptor(type, ioPrototype.c_str(), name.c_str(), category.c_str());
    return new CatalogEntry(descriptor, id, compressionCode, itemLength, *location, offset);
}

namespace detail {

void readEntrySequence(std::istream& in, long long count, const std::string& reader,
                       const std::function<void(std::unique_ptr<CatalogEntry>)>& add) {
    const ClassId entryId(in, 0);
    const ClassId locationId(in, 0);
    const std::string where = "In gs::" + reader + ": ";
    unsigned long long nextId = 0;
    // The count is untrusted: entries are handed on as they are read.
    for (long long i = 0; count < 0 ? in.peek() != std::char_traits<char>::eof() : i < count; ++i) {
        std::unique_ptr<CatalogEntry> entry(CatalogEntry::read(entryId, locationId, in));
        if (!entry) throw IOInvalidData(where + "failed to read catalog entry");
        // The first id may be any valid one. With ids 5, 6, 8 the third entry is compared with 7
        // and raises, after 5 and 6 have already gone to add.
        if (i > 0 && entry->id() != nextId) throw IOInvalidData(where + "unexpected item id. Catalog is corrupted.");
        // Taken before the move below, which leaves entry null.
        nextId = entry->id() + 1;
        add(std::move(entry));
    }
}

} // namespace detail
} // namespace gs
