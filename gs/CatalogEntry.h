#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "gs/ItemDescriptor.h"
#include "gs/ItemLocation.h"

namespace gs {

/// The catalog's record of one stored item: its descriptor, the id the
/// archive gave it (never 0), the number of bytes it occupies in the archive
/// stream (after compression), an offset (0 for every entry made here), the
/// compression code (0 none, 1 zlib, 2 bzip2) and its location.
class CatalogEntry : public ItemDescriptor {
public:
    /// Throws std::invalid_argument for id 0.
    CatalogEntry(const ItemDescriptor& descriptor, unsigned long long id, unsigned compressionCode,
                 unsigned long long itemLength, const ItemLocation& location, unsigned long long offset = 0);
    ~CatalogEntry() override = default;

    /// Equal descriptors, ids, lengths, offsets, codes and locations; false
    /// when other is not a catalog entry.
    bool isEqual(const ItemDescriptor& other) const override;

    /// "gs::CatalogEntry(1)".
    virtual ClassId classId() const;

    /// Writes the stored form with one stream write, so an interrupted append
    /// leaves a whole entry or none. True when the stream is still good.
    virtual bool write(std::ostream& out) const;

    unsigned long long id() const { return m_id; }
    unsigned long long itemLength() const { return m_itemLength; }
    unsigned long long offset() const { return m_offset; }
    unsigned compressionCode() const { return m_compressionCode; }
    const ItemLocation& location() const { return m_location; }
    /// The stream position just past the item's stored bytes (0 for a negative position).
    unsigned long long itemEnd() const;

    /// Reads a stored entry (caller owns it). Returns null when the stream fails
    /// before the location; the ClassId checks and readers raise their errors,
    /// the location reader gs::IOReadFailure.
    static CatalogEntry* read(const ClassId& storedEntryId, const ClassId& storedLocationId, std::istream& in);

    /// The current id of the class, "gs::CatalogEntry(1)".
    static const ClassId& currentClassId();

private:
    unsigned long long m_id;
    unsigned long long m_itemLength;
    unsigned long long m_offset;
    unsigned m_compressionCode;
    ItemLocation m_location;
};

namespace detail {

/// Reads the ClassId records of the entry and location classes, then count
/// entries (every entry up to the end of the stream when count is negative),
/// each id one more than the one before, and hands each entry to add. Both
/// catalog readers use it, so a catalog one refuses the other refuses too.
/// Raises gs::IOInvalidData "In gs::" + reader + ": failed to read catalog
/// entry" or "...: unexpected item id. Catalog is corrupted.", and the errors
/// of the entry reader.
void readEntrySequence(std::istream& in, long long count, const std::string& reader,
                       const std::function<void(std::unique_ptr<CatalogEntry>)>& add);

} // namespace detail
} // namespace gs
