#pragma once

#include <ios>
#include <iosfwd>
#include <string>

namespace gs {

class ClassId;

/// Where an item's bytes start: a stream position, the URI of the stream (a
/// data file's URI, or "" in memory) and a cached-item URI (always "" here).
class ItemLocation {
public:
    /// Null texts give "".
    ItemLocation(std::streampos position, const char* uri, const char* cachedItemUri);

    std::streampos streamPosition() const { return m_position; }
    const std::string& URI() const { return m_uri; }

    /// Equal positions and URIs; the cached-item URIs are compared too unless
    /// the URI is not empty and one of them is empty.
    bool isEqual(const ItemLocation& other) const;

    /// Stored form: uint64 position, URI string, cached-item URI string.
    /// True when the stream is still good.
    bool write(std::ostream& out) const;

    /// Appends the stored form to a memory buffer; false when a text is too long.
    bool append(std::string& buffer) const;

    /// Reads a stored location (caller owns it). The stored location id must be
    /// the current one (std::invalid_argument otherwise); a failed stream raises
    /// gs::IOReadFailure.
    static ItemLocation* read(const ClassId& storedId, std::istream& in);

    /// "gs::ItemLocation(1)".
    static const ClassId& classId();

private:
    std::streampos m_position;
    std::string m_uri;
    std::string m_cachedItemUri;
};

} // namespace gs
