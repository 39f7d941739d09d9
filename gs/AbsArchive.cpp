/*
 * Writes records into an archive and gathers catalog matches for references. operator<< fixes the
 * order of a write: payload, transfer of compressed data, catalog entry, and only then the ids on
 * record and archive. A failed step throws IOWriteFailure, which leaves the record's id at 0 and
 * the archive's last item unchanged.
 */
#include "gs/AbsArchive.h"

#include <ostream>
#include <stdexcept>

#include "gs/AbsCatalog.h"
#include "gs/AbsRecord.h"
#include "gs/AbsReference.h"
#include "gs/IOException.h"

namespace gs {

namespace {

[[noreturn]] void throwWriteFailure(const char* step, const AbsArchive& archive, const AbsRecord& record) {
    throw IOWriteFailure(std::string("In operator<<(gs::AbsArchive& ar, const gs::AbsRecord& record): failed to ") +
                         step + " to the archive \"" + archive.name() + "\" for item with type \"" +
                         record.type().name() + "\", name \"" + record.name() + "\", and category \"" +
                         record.category() + "\"");
}

} // namespace

AbsArchive::AbsArchive(const char* name) : m_name(name ? name : "") {}

void AbsArchive::addCatalogMatches(const AbsCatalog& catalog, AbsReference& reference) {
    std::vector<unsigned long long> found;
    catalog.search(reference.namePattern(), reference.categoryPattern(), &found);
    for (const unsigned long long id : found) {
        const std::shared_ptr<const CatalogEntry> entry = catalog.retrieveEntry(id);
        // The search compares name and category only, so the type is tested here; ids without an
        // entry are skipped.
        if (entry && reference.matchesEntryType(*entry)) reference.addItemId(id);
    }
}

AbsArchive& operator<<(AbsArchive& archive, const AbsRecord& record) {
    // A non-zero id marks a record that has already been written.
    if (record.m_itemId != 0)
        throw std::invalid_argument(
            "In operator<<(gs::AbsArchive& ar, const gs::AbsRecord& record): records can not be reused");

    std::ostream& os = archive.outputStream();
    const std::streampos start = os.tellp();
    std::ostream& cs = archive.compressingStream(os);
    if (!record.writeData(cs)) throwWriteFailure("write data", archive, record);
    const unsigned compressionCode = archive.transferCompressedData(cs);
    if (os.fail() || os.bad()) throwWriteFailure("transfer compressed data", archive, record);
    // The length is measured on the output stream after the transfer, so it counts stored bytes:
    // from 100 to 140 gives 40.
    const unsigned long long length = static_cast<unsigned long long>(os.tellp() - start);
    const unsigned long long id = archive.addCatalogEntry(record, compressionCode, length);
    if (id == 0) throwWriteFailure("add catalog entry", archive, record);

    record.m_itemId = id;
    record.m_itemLength = length;
    archive.m_lastItemId = id;
    archive.m_lastItemLength = length;
    return archive;
}

} // namespace gs
