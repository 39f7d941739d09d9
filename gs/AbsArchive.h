#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace gs {

class AbsCatalog;
class AbsRecord;
class AbsReference;
class CatalogEntry;
class SearchPattern;

/// The abstract archive. Records are written into it with `operator<<`
/// (declared in gs/AbsRecord.h) and found and read back through references
/// (gs/Reference.h); both reach the archive only through these operations.
/// An archive, its stream and its catalog are used by one thread at a time.
class AbsArchive {
public:
    /// A null name is stored as "".
    explicit AbsArchive(const char* name);
    AbsArchive(const AbsArchive&) = delete;
    AbsArchive& operator=(const AbsArchive&) = delete;
    virtual ~AbsArchive() = default;

    virtual bool isOpen() const = 0;
    /// The collected error text, "" when none.
    virtual std::string error() const = 0;
    virtual bool isReadable() const = 0;
    virtual bool isWritable() const = 0;

    /// Number of items.
    virtual unsigned long long size() const = 0;
    virtual unsigned long long minItemId() const = 0;
    virtual unsigned long long maxItemId() const = 0;
    virtual bool hasContiguousIds() const = 0;
    virtual bool containsItem(unsigned long long id) const = 0;
    virtual std::vector<std::string> allCategories() const = 0;

    /// Ids of the items matching both patterns, ascending.
    virtual void findItems(const SearchPattern& namePattern, const SearchPattern& categoryPattern,
                           std::vector<unsigned long long>* found) const = 0;

    /// The catalog entry of an item, null when unknown.
    virtual std::shared_ptr<const CatalogEntry> entryById(unsigned long long id) const = 0;

    virtual void flush() = 0;

    /// False unless an archive kind says otherwise.
    virtual bool isEqual(const AbsArchive&) const { return false; }

    /// Runs the reference's search on the archive's catalog: every matching
    /// entry of the reference's type is added to it.
    virtual void addMatchesToReference(AbsReference& reference) = 0;

    /// The stream positioned on the first byte of the stored item (after
    /// decompression). When itemSize is not null it receives the number of
    /// bytes of the item in that stream, or -1 when unknown.
    virtual std::istream& inputStream(unsigned long long id, long long* itemSize) = 0;

    /// The stream the next item goes to; remembers where the item starts.
    virtual std::ostream& outputStream() = 0;

    /// Enters the item just written in the catalog; returns its id, 0 on failure.
    virtual unsigned long long addCatalogEntry(const AbsRecord& record, unsigned compressionCode,
                                               unsigned long long itemLength) = 0;

    /// The stream a record's payload is written into; by default the stream itself.
    virtual std::ostream& compressingStream(std::ostream& stream) { return stream; }

    /// Moves the payload written into the compressing stream to the output
    /// stream and returns the compression code (0 when stored as written).
    virtual unsigned transferCompressedData(std::ostream&) { return 0; }

    const std::string& name() const { return m_name; }

protected:
    /// The search shared by the archive kinds: the catalog's matches whose
    /// entry has the reference's type go to the reference.
    static void addCatalogMatches(const AbsCatalog& catalog, AbsReference& reference);

private:
    friend AbsArchive& operator<<(AbsArchive& archive, const AbsRecord& record);
    friend struct AbsArchiveTestAccess; // the tests read what operator<< kept

    /// Id and stored length of the last item written through `operator<<`; 0 until then.
    unsigned long long lastItemId() const { return m_lastItemId; }
    unsigned long long lastItemLength() const { return m_lastItemLength; }

    std::string m_name;
    unsigned long long m_lastItemId = 0;
    unsigned long long m_lastItemLength = 0;
};

} // namespace gs
