#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gs/AbsCatalog.h"

namespace gs {

/// Catalog that keeps every entry in memory, with ids running without gaps
/// from its first id; answers every query and is written out whole.
///
/// Stored body (version 2): int64 count, the ClassId records of the entry and
/// location classes, then count entries. A count of -1 (a body written by a
/// write-only catalog) and version 1 bodies are read up to the end of the stream.
class ContiguousCatalog : public AbsCatalog {
public:
    /// A first id of 0 gives 1.
    explicit ContiguousCatalog(unsigned long long firstId = 1);
    ~ContiguousCatalog() override = default;

    unsigned long long size() const override { return m_entries.size(); }
    unsigned long long minItemId() const override { return m_firstId; }
    unsigned long long maxItemId() const override { return m_firstId + m_entries.size() - 1; }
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
    bool isEqual(const AbsCatalog& other) const override;

    /// "gs::ContiguousCatalog(2)".
    static const ClassId& currentClassId();

    /// Reads a stored body written as storedId (versions 1 and 2); caller owns
    /// the result. Throws std::invalid_argument on another class or version,
    /// gs::IOInvalidData on an unreadable or out-of-sequence entry.
    static ContiguousCatalog* read(const ClassId& storedId, std::istream& in);

private:
    // Appends and indexes an entry whose id is already checked.
    void addEntry(const std::shared_ptr<const CatalogEntry>& entry);
    // Reads the entry and location ids, then count entries, or entries up to
    // the end of the stream when count is negative (version 1 and write-only
    // bodies); method names the reader in messages.
    static ContiguousCatalog* readEntries(std::istream& in, std::int64_t count, const char* method);

    std::vector<std::shared_ptr<const CatalogEntry>> m_entries;
    unsigned long long m_firstId;
    std::map<std::string, std::multimap<std::string, unsigned long long>> m_index;
    std::shared_ptr<const CatalogEntry> m_lastEntry;
};

} // namespace gs
