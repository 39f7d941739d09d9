/*
 * Writes and reads the catalog file of an archive: a fixed head, then a body handled by the
 * catalog class itself. readHead is shared by readBinaryCatalog, which loads the whole catalog,
 * and readCatalogFileLayout, which just locates the body. findIntactCatalogEnd builds on the
 * latter, walking the entries to find where a file that was cut short is still complete. The field
 * order in writeBinaryCatalog and readHead must be changed together.
 */
#include "gs/BinaryCatalog.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

#include "gs/AbsCatalog.h"
#include "gs/BinaryIODetail.h"
#include "gs/CatalogEntry.h"
#include "gs/ContiguousCatalog.h"
#include "gs/IOException.h"
#include "gs/WriteOnlyCatalog.h"

namespace gs {

namespace {

// Its four bytes all differ, so a file from a machine of the opposite byte order reads as
// 0x04030201 and is refused.
constexpr std::uint32_t kByteOrderMark = 0x01020304U;
constexpr std::uint8_t kSizeByte = 4;

bool isFailed(const std::ios& stream) { return stream.fail() || stream.bad(); }

// Format id, byte-order mark and size byte; then compression code, merge
// level, annotations and the catalog's ClassId record.
ClassId readHead(std::istream& in, unsigned* compressionCode, unsigned* mergeLevel,
                 std::vector<std::string>* annotations, unsigned formatId) {
    in.seekg(0);
    std::uint32_t storedFormat = 0;
    std::uint32_t byteOrder = 0;
    std::uint8_t sizeByte = 0;
    detail::readPod(in, &storedFormat);
    detail::readPod(in, &byteOrder);
    detail::readPod(in, &sizeByte);
    // Tested before the values are compared, so a file that is too short raises a read failure and
    // not an invalid-data error.
    if (isFailed(in)) throw IOReadFailure("In gs::readBinaryCatalog: input stream failure");
    if (byteOrder != kByteOrderMark || storedFormat != formatId || sizeByte != kSizeByte)
        throw IOInvalidData(
            "In gs::readBinaryCatalog: not \"gs\" binary metafile or incompatible system architecture");
    std::uint32_t code = 0;
    std::uint32_t merge = 0;
    detail::readPod(in, &code);
    detail::readPod(in, &merge);
    *compressionCode = code;
    *mergeLevel = merge;
    // Also catches a failed read of the two words above, since it tests the stream after reading
    // its count. Both outputs have been assigned by then, even when it throws.
    read_pod_vector(in, annotations);
    return ClassId(in, 0);
}

template <class Catalog>
Catalog* readBody(const ClassId& storedId, std::istream& in, bool allowAnotherClass) {
    const ClassId& current = Catalog::currentClassId();
    // Names alone are compared; the stored id, with its version, goes to the reader, which can
    // thus follow an older layout.
    if (storedId.name() == current.name()) return Catalog::read(storedId, in);
    if (!allowAnotherClass)
        throw IOInvalidData("In gs::readBinarCatalog: incompatible catalog class: written by \"" + storedId.name() +
                            "\", but reading is attempted by \"" + current.name() + "\"");
    // The reader gets the id of its own class, not the foreign one. Version 1 is carried over
    // because such bodies hold no count: a version-1 body of WriteOnlyCatalog is read as version 1
    // of ContiguousCatalog.
    ClassId readAs(current);
    if (storedId.version() == 1) readAs.setVersion(1);
    return Catalog::read(readAs, in);
}

} // namespace

bool write_pod_vector(std::ostream& out, const std::string* strings, unsigned long long count) {
    // With a count of 0 the pointer is not used, so the data() of an empty vector will do.
    for (unsigned long long i = 0; i < count; ++i)
        if (!detail::writeString(out, strings[i])) return false;
    return !isFailed(out);
}

void read_pod_vector(std::istream& in, std::vector<std::string>* strings) {
    std::uint32_t count = 0;
    detail::readPod(in, &count);
    if (isFailed(in)) throw IOReadFailure("In gs::read_pod_vector: input stream failure");
    // Cleared after the count has arrived, so a failure before this leaves the old content, while
    // a later one leaves the strings read so far.
    strings->clear();
    // The count is untrusted: strings are appended as they arrive.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string text;
        if (!detail::readString(in, &text)) throw IOReadFailure("In gs::read_pod_vector: input stream failure");
        strings->push_back(std::move(text));
    }
}

bool writeBinaryCatalog(std::ostream& out, unsigned compressionCode, unsigned mergeLevel,
                        const std::vector<std::string>& annotations, const AbsCatalog& catalog, unsigned formatId) {
    // The count is stored in 32 bits, and a larger one would wrap and no longer match the strings
    // that follow.
    if (annotations.size() > UINT32_MAX) return false;
    out.seekp(0);
    detail::writePod(out, static_cast<std::uint32_t>(formatId));
    detail::writePod(out, kByteOrderMark);
    detail::writePod(out, kSizeByte);
    detail::writePod(out, static_cast<std::uint32_t>(compressionCode));
    detail::writePod(out, static_cast<std::uint32_t>(mergeLevel));
    detail::writePod(out, static_cast<std::uint32_t>(annotations.size()));
    // A stream failure persists, so the test inside this call also covers the writes above.
    if (!write_pod_vector(out, annotations.data(), annotations.size())) return false;
    if (isFailed(out)) return false;
    if (!catalog.classId().write(out)) return false;
    return catalog.write(out);
}

template <class Catalog>
Catalog* readBinaryCatalog(std::istream& in, unsigned* compressionCode, unsigned* mergeLevel,
                           std::vector<std::string>* annotations, bool allowAnotherClass, unsigned formatId) {
    const ClassId storedId = readHead(in, compressionCode, mergeLevel, annotations, formatId);
    std::unique_ptr<Catalog> catalog(readBody<Catalog>(storedId, in, allowAnotherClass));
    // The end-of-file flag without a failure means that the reader looked past the last entry and
    // found nothing. A failed stream is left as it is.
    if (in.eof() && !isFailed(in)) {
        // Entries are appended where the body ends.
        in.clear();
        in.seekg(0, std::ios_base::end);
    }
    return catalog.release();
}

// The template body is visible in this source alone, so other sources link to these two
// instantiations; a further catalog class needs its own line.
template ContiguousCatalog* readBinaryCatalog<ContiguousCatalog>(std::istream&, unsigned*, unsigned*,
                                                                 std::vector<std::string>*, bool, unsigned);
template WriteOnlyCatalog* readBinaryCatalog<WriteOnlyCatalog>(std::istream&, unsigned*, unsigned*,
                                                               std::vector<std::string>*, bool, unsigned);

namespace detail {

CatalogFileLayout readCatalogFileLayout(std::istream& in, unsigned formatId) {
    CatalogFileLayout layout;
    unsigned code = 0;
    unsigned merge = 0;
    std::vector<std::string> annotations;
    layout.storedClassId = readHead(in, &code, &merge, &annotations, formatId);
    // Taken before the count is read, so for a version-2 body this is the offset of the count
    // itself, which findIntactCatalogEnd hands out for patching.
    layout.bodyPosition = in.tellg();
    if (layout.storedClassId.version() >= 2) {
        std::int64_t count = -1;
        readPod(in, &count);
        if (isFailed(in)) throw IOReadFailure("In gs::readBinaryCatalog: input stream failure");
        layout.storedCount = count;
    }
    return layout;
}

bool findIntactCatalogEnd(std::istream& in, unsigned formatId, std::streamoff* intactEnd,
                          std::streamoff* countPosition) {
    in.clear();
    try {
        const CatalogFileLayout layout = readCatalogFileLayout(in, formatId);
        const ClassId entryId(in, 0);
        const ClassId locationId(in, 0);
        // Starts at the first entry, so a file cut inside that entry gives this offset, with no
        // entry kept.
        std::streampos lastComplete = in.tellg();
        long long nbComplete = 0;
        for (;;) {
            // Tested before another read, so bytes that follow a fully counted body are not taken
            // for entries. An uncounted body, with -1, goes on to the end of the file.
            if (layout.storedCount >= 0 && nbComplete == layout.storedCount) return false;
            if (in.peek() == std::char_traits<char>::eof()) {
                // Every entry complete but fewer than counted: a rewrite that
                // stopped at an entry boundary.
                if (layout.storedCount < 0) return false;
                in.clear();
                *intactEnd = static_cast<std::streamoff>(lastComplete);
                *countPosition = static_cast<std::streamoff>(layout.bodyPosition);
                return true;
            }
            std::unique_ptr<CatalogEntry> entry;
            try {
                entry.reset(CatalogEntry::read(entryId, locationId, in));
            } catch (const IOException&) {
            }
            // Reached when the reader threw an IOException or returned null. With a count of 5 and
            // a file that ends inside the fourth entry, nbComplete is 3 and lastComplete is the
            // end of the third.
            if (!entry) break;
            lastComplete = in.tellg();
            ++nbComplete;
        }
        // Cut short only when the file ran out inside the entry.
        if (!in.eof()) return false;
        // Drops the end-of-file and failure flags, so the caller can go on using the stream to
        // repair the file.
        in.clear();
        *intactEnd = static_cast<std::streamoff>(lastComplete);
        *countPosition = layout.storedCount >= 0 ? static_cast<std::streamoff>(layout.bodyPosition) : -1;
        return true;
    } catch (const std::exception&) {
        // An unreadable head, or an error from an entry that is not an IOException, ends here: the
        // answer is false and nothing is thrown.
        in.clear();
        return false;
    }
}

} // namespace detail
} // namespace gs
