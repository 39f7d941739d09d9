#pragma once

#include <ios>
#include <memory>
#include <string>
#include <vector>

#include "gs/AbsArchive.h"
#include "gs/CharBuffer.h"
#include "gs/ContiguousCatalog.h"

namespace gs {

/// Archive held in memory for as long as the object lives: items back to back
/// in one read-write stream and a contiguous catalog numbering them 1, 2, 3...
/// Always open, readable and writable; never compresses. Each read and each
/// write starts from a clear stream state, so one short read does not spoil
/// later operations.
class StringArchive : public AbsArchive {
public:
    explicit StringArchive(const char* name = nullptr);
    ~StringArchive() override = default;

    bool isOpen() const override { return true; }
    std::string error() const override { return std::string(); }
    bool isReadable() const override { return true; }
    bool isWritable() const override { return true; }
    unsigned long long size() const override { return m_catalog.size(); }
    unsigned long long minItemId() const override { return m_catalog.minItemId(); }
    unsigned long long maxItemId() const override { return m_catalog.maxItemId(); }
    bool hasContiguousIds() const override { return m_catalog.hasContiguousIds(); }
    bool containsItem(unsigned long long id) const override { return m_catalog.containsItem(id); }
    std::vector<std::string> allCategories() const override { return m_catalog.allCategories(); }
    void findItems(const SearchPattern& namePattern, const SearchPattern& categoryPattern,
                   std::vector<unsigned long long>* found) const override {
        m_catalog.search(namePattern, categoryPattern, found);
    }
    std::shared_ptr<const CatalogEntry> entryById(unsigned long long id) const override {
        return m_catalog.retrieveEntry(id);
    }
    void flush() override { m_stream.flush(); }

    /// Same name, item position, stream bytes and catalog; false for an archive of another dynamic type.
    bool isEqual(const AbsArchive& other) const override;

    void addMatchesToReference(AbsReference& reference) override { addCatalogMatches(m_catalog, reference); }

    /// std::invalid_argument for id 0 and for an id the catalog does not hold;
    /// the item size is always -1.
    std::istream& inputStream(unsigned long long id, long long* itemSize) override;
    std::ostream& outputStream() override;
    unsigned long long addCatalogEntry(const AbsRecord& record, unsigned compressionCode,
                                       unsigned long long itemLength) override;

private:
    CharBuffer m_stream;
    std::streampos m_itemPosition;
    ContiguousCatalog m_catalog;
};

} // namespace gs
