#pragma once

#include <ios>
#include <iosfwd>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "gs/CatalogEntry.h"
#include "gs/ClassId.h"
#include "gs/ItemDescriptor.h"
#include "gs/ItemLocation.h"
#include "gs/SearchPattern.h"

namespace gs {

/// The index of an archive: one catalog entry per stored item, looked up by
/// id and searched by name and category. Used by one thread at a time.
class AbsCatalog {
public:
    AbsCatalog() = default;
    AbsCatalog(const AbsCatalog&) = delete;
    AbsCatalog& operator=(const AbsCatalog&) = delete;
    virtual ~AbsCatalog() = default;

    virtual unsigned long long size() const = 0;
    virtual unsigned long long minItemId() const = 0;
    virtual unsigned long long maxItemId() const = 0;
    virtual bool hasContiguousIds() const = 0;

    /// Id not 0 and between `minItemId` and `maxItemId`.
    virtual bool containsItem(unsigned long long id) const {
        return id != 0 && minItemId() <= id && id <= maxItemId();
    }

    /// Category names, each once, in ascending order.
    virtual std::vector<std::string> allCategories() const = 0;

    /// Makes the entry of a newly written item; returns its id, 0 on failure.
    virtual unsigned long long createEntry(const ItemDescriptor& descriptor, unsigned compressionCode,
                                           unsigned long long itemLength, const ItemLocation& location,
                                           unsigned long long offset) = 0;

    /// The entry made last, null before the first.
    virtual const CatalogEntry* latestEntry() const = 0;

    /// The entry of that id, empty when the catalog does not hold it.
    virtual std::shared_ptr<const CatalogEntry> retrieveEntry(unsigned long long id) const = 0;

    /// Stores code, length and position of the item; false (outputs untouched)
    /// when the catalog does not hold it.
    virtual bool retrieveStreampos(unsigned long long id, unsigned* compressionCode, unsigned long long* itemLength,
                                   std::streampos* position) const = 0;

    /// Ids of the entries matching both patterns, ascending; found is cleared first.
    virtual void search(const SearchPattern& namePattern, const SearchPattern& categoryPattern,
                        std::vector<unsigned long long>* found) const = 0;

    /// The ClassId of the catalog class.
    virtual ClassId classId() const = 0;

    /// Writes the stored catalog body; true on success.
    virtual bool write(std::ostream& out) const = 0;

    /// Compared by `operator==` only between catalogs of the same dynamic type.
    virtual bool isEqual(const AbsCatalog&) const { return false; }

    bool operator==(const AbsCatalog& other) const { return typeid(*this) == typeid(other) && isEqual(other); }
    bool operator!=(const AbsCatalog& other) const { return !(*this == other); }
};

} // namespace gs
