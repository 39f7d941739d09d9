#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "gs/AbsCatalog.h"

namespace gs {

/// Catalog of an archive opened only for writing: each new entry is appended
/// to the catalog stream at once; only counters and the last entry are kept.
/// Every lookup (categories, entries, positions, search) raises gs::IOReadFailure.
///
/// Stored body (version 2): int64 -1, the ClassId records of the entry and
/// location classes, then the entries, appended one by one.
class WriteOnlyCatalog : public AbsCatalog {
public:
    /// Appends to stream (not owned; may be null, then every entry fails).
    /// A first id of 0 gives 1.
    WriteOnlyCatalog(std::ostream* stream, unsigned long long firstId = 1);
    ~WriteOnlyCatalog() override = default;

    unsigned long long size() const override { return m_count; }
    unsigned long long minItemId() const override { return m_firstId; }
    unsigned long long maxItemId() const override { return m_lastId; }
    bool hasContiguousIds() const override { return true; }
    std::vector<std::string> allCategories() const override;
    unsigned long long createEntry(const ItemDescriptor& descriptor, unsigned compressionCode,
                                   unsigned long long itemLength, const ItemLocation& location,
                                   unsigned long long offset) override;
    const CatalogEntry* latestEntry() const override { return m_lastEntry.get(); }
    std::shared_ptr<const CatalogEntry> retrieveEntry(unsigned long long id) const override;
    bool retrieveStreampos(unsigned long long id, unsigned* compressionCode, unsigned long long* itemLength,
                           std::streampos* position) const override;
    void search(const SearchPattern& namePattern, const SearchPattern& categoryPattern,
                std::vector<unsigned long long>* found) const override;
    ClassId classId() const override { return currentClassId(); }
    bool write(std::ostream& out) const override;

    /// The highest `CatalogEntry::itemEnd` of the entries read and made (0 when none).
    unsigned long long highestItemEnd() const { return m_highestItemEnd; }

    /// "gs::WriteOnlyCatalog(2)".
    static const ClassId& currentClassId();

    /// Reads a stored body (versions 1 and 2, of either catalog kind) to the end
    /// of the stream, checking the ids as gs::ContiguousCatalog does (each one
    /// more than the one before); caller owns the result.
    /// New entries go to the output side of the same stream when it has one.
    static WriteOnlyCatalog* read(const ClassId& storedId, std::istream& in);

private:
    std::ostream* m_stream;
    unsigned long long m_count = 0;
    unsigned long long m_firstId;
    unsigned long long m_lastId = 0;
    unsigned long long m_highestItemEnd = 0;
    std::unique_ptr<CatalogEntry> m_lastEntry;
};

} // namespace gs
