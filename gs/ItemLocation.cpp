/*
 * Stores, reads back and compares the place where an item's bytes start. Writing goes through
 * append, which lays the whole record out in memory first, and read takes the same three fields
 * back in the same order, so a change to one needs the same change in the other.
 */
#include "gs/ItemLocation.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <utility>

#include "gs/BinaryIODetail.h"
#include "gs/ClassId.h"
#include "gs/IOException.h"

namespace gs {

ItemLocation::ItemLocation(std::streampos position, const char* uri, const char* cachedItemUri)
    : m_position(position), m_uri(uri ? uri : ""), m_cachedItemUri(cachedItemUri ? cachedItemUri : "") {}

const ClassId& ItemLocation::classId() {
    static const ClassId id("gs::ItemLocation", 1, false);
    return id;
}

bool ItemLocation::isEqual(const ItemLocation& other) const {
    if (m_position != other.m_position || m_uri != other.m_uri) return false;
    // A file location may be cached under another name; only an absent
    // cache name on either side lets them still be the same place.
    if (!m_uri.empty() && (m_cachedItemUri.empty() || other.m_cachedItemUri.empty())) return true;
    // In memory, "" against "c" as cached URIs is unequal; for a file URI only two different
    // non-empty ones, such as "b" and "c", get here and differ.
    return m_cachedItemUri == other.m_cachedItemUri;
}

bool ItemLocation::append(std::string& buffer) const {
    detail::appendPod(buffer, static_cast<std::uint64_t>(static_cast<std::streamoff>(m_position)));
    return detail::appendString(buffer, m_uri) && detail::appendString(buffer, m_cachedItemUri);
}

bool ItemLocation::write(std::ostream& out) const {
    std::string buffer;
    // A text too long to store leaves the stream untouched, since nothing has been written yet.
    if (!append(buffer)) return false;
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    return !out.fail() && !out.bad();
}

ItemLocation* ItemLocation::read(const ClassId& storedId, std::istream& in) {
    classId().ensureSameId(storedId);
    std::uint64_t position = 0;
    detail::readPod(in, &position);
    std::string uri;
    std::string cachedItemUri;
    if (in) detail::readString(in, &uri);
    if (in) detail::readString(in, &cachedItemUri);
    // One check covers all three reads, because a failure skips the reads after it.
    if (in.fail() || in.bad()) throw IOReadFailure("In ItemLocation::read: input stream failure");
    auto* location = new ItemLocation(std::streampos(static_cast<std::streamoff>(position)), nullptr, nullptr);
    location->m_uri = std::move(uri);
    location->m_cachedItemUri = std::move(cachedItemUri);
    return location;
}

} // namespace gs
