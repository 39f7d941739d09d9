#pragma once

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "gs/ClassId.h"
#include "gs/SearchPattern.h"

namespace gs {

class AbsArchive;
class CatalogEntry;

/// A query on one archive: items of one type (class name and I/O prototype)
/// whose name and category match two patterns. The search runs once, on the
/// first call of `size` or `id`; its result is a snapshot in ascending id
/// order, so index 0 is the item written first. The archive must outlive the
/// reference; one thread at a time.
class AbsReference {
public:
    /// A null I/O prototype stands for "". Nothing is searched yet.
    AbsReference(AbsArchive& archive, const ClassId& type, const char* ioPrototype,
                 const SearchPattern& namePattern, const SearchPattern& categoryPattern);
    AbsReference(const AbsReference&) = delete;
    AbsReference& operator=(const AbsReference&) = delete;
    virtual ~AbsReference() = default;

    /// Valid type, same class name as the entry's type, same I/O prototype.
    /// Versions are left to the payload readers.
    virtual bool matchesEntryType(const CatalogEntry& entry) const;

    /// Number of matching items.
    unsigned long long size();

    /// Id of the match at index. An index not below size() raises std::out_of_range
    /// naming the query: with no match `In gs::AbsReference::id: no record named
    /// "optValues" in category "2" of type <class name> in archive "<archive name>"`,
    /// otherwise `... index 3 out of range, 3 records named ...`.
    unsigned long long id(unsigned index);

    /// Catalog entry of the match at index.
    std::shared_ptr<const CatalogEntry> catalogEntryAt(unsigned index);

    /// Called by the archive while it searches; std::invalid_argument for id 0.
    void addItemId(unsigned long long id);

    AbsArchive& archive() const { return m_archive; }
    const ClassId& type() const { return m_type; }
    const std::string& ioPrototype() const { return m_ioPrototype; }
    const SearchPattern& namePattern() const { return m_namePattern; }
    const SearchPattern& categoryPattern() const { return m_categoryPattern; }

protected:
    /// The archive's stream positioned on the item's payload.
    std::istream& openItemStream(unsigned long long id);

private:
    void search();

    AbsArchive& m_archive;
    ClassId m_type;
    std::string m_ioPrototype;
    SearchPattern m_namePattern;
    SearchPattern m_categoryPattern;
    // The only id while there is one match, so the usual single match needs no list.
    unsigned long long m_firstId = 0;
    std::vector<unsigned long long> m_foundIds;
    bool m_searched = false;
};

} // namespace gs
