#include "gs/CatalogEntry.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "gs/BinaryIO.h"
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
    return ItemDescriptor::isEqual(other) && m_id == entry->m_id && m_itemLength == entry->m_itemLength &&
           m_offset == entry->m_offset && m_compressionCode == entry->m_compressionCode &&
           m_location.isEqual(entry->m_location);
}

bool CatalogEntry::write(std::ostream& out) const {
    std::string buffer;
    const std::string& typeId = type().id();
    if (!detail::appendString(buffer, typeId) || !detail::appendString(buffer, ioPrototype()) ||
        !detail::appendString(buffer, name()) || !detail::appendString(buffer, category()))
        return false;
    detail::appendPod(buffer, static_cast<std::uint64_t>(m_id));
    detail::appendPod(buffer, static_cast<std::uint64_t>(m_itemLength));
    detail::appendPod(buffer, static_cast<std::uint32_t>(m_compressionCode));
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
    if (in.fail() || in.bad()) return nullptr;

    const std::unique_ptr<ItemLocation> location(ItemLocation::read(storedLocationId, in));
    const ItemDescriptor descriptor(type, ioPrototype.c_str(), name.c_str(), category.c_str());
    return new CatalogEntry(descriptor, id, compressionCode, itemLength, *location, offset);
}

} // namespace gs
