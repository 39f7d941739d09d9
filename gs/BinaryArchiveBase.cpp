/*
 * Turns an opening mode text into stream flags and options, opens and checks the data file behind
 * them, and passes item bytes through the compressing stream when compression is in use. The
 * constructor parses the text and makes the compressor, but the archive counts as open only after
 * a derived class hands a catalog to setCatalog. openDataFile then writes or tests the header,
 * which also settles whether catalog entries live in the data file. One compressor serves both
 * directions: inputStream expands an item into it, while compressingStream followed by
 * transferCompressedData sends an item out through it. Queries go to the catalog and give zero,
 * false or empty results without one.
 */
#include "gs/BinaryArchiveBase.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <strings.h>

#include "gs/AbsCatalog.h"
#include "gs/BinaryIODetail.h"
#include "gs/CStringStream.h"
#include "gs/CatalogEntry.h"
#include "gs/IOException.h"
#include "gs/ItemLocation.h"

namespace gs {

namespace {

constexpr std::uint32_t kDataFileMagic = 0x1F2E3D4CU;
// readHeader accepts both formats with one test, format / 2 == 4, so these values must stay an
// even number and its successor.
constexpr std::uint32_t kFormatPlain = 8;
constexpr std::uint32_t kFormatWithEntries = 9;

// Defaults of the options.
constexpr unsigned kDefaultCompressionMode = 0;
constexpr int kDefaultCompressionLevel = -1;
constexpr unsigned kDefaultMinSizeToCompress = 1024;
constexpr unsigned kDefaultBufferSize = 1048576;

bool isFailed(const std::ios& stream) { return stream.fail() || stream.bad(); }

// Blanks (isspace) removed from both ends.
std::string trimmed(const std::string& text) {
    // For a text of blanks alone, begin reaches end, the second loop does not run and the result
    // is empty. parseOptions relies on this to reject a blank name or value. The casts to unsigned
    // char matter because isspace is undefined for negative char values.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// The pieces between colons, empty pieces dropped.
std::vector<std::string> splitAtColons(const char* text) {
    std::vector<std::string> pieces;
    std::string piece;
    // "a:z=b::cl=9" gives "a", "z=b" and "cl=9"; the doubled colon adds nothing.
    for (const char* c = text; *c; ++c) {
        if (*c == ':') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += *c;
        }
    }
    // The last piece has no colon after it, so the loop has not stored it yet.
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

} // namespace

// On failure *mode keeps its earlier value, so the caller's default survives.
bool parseCompressionMode(const char* value, unsigned* mode) {
    if (!value || !mode) return false;
    if (strcasecmp(value, "n") == 0)
        *mode = 0;
    else if (strcasecmp(value, "z") == 0)
        *mode = 1;
    else if (strcasecmp(value, "b") == 0)
        *mode = 2;
    else
        return false;
    return true;
}

bool parseInteger(std::ostream& errorText, const char* value, int* result) {
    const char* text = value ? value : "";
    // strtol reports overflow through errno but does not reset it on success, so a value left by
    // an earlier call would look like a failure here.
    errno = 0;
    char* end = nullptr;
    const long converted = std::strtol(text, &end, 0);
    int error = errno;
    // The option is 32 bits wide whatever the width of long.
    if (!error && (converted < std::numeric_limits<std::int32_t>::min() ||
                   converted > std::numeric_limits<std::int32_t>::max()))
        error = ERANGE;
    // Two kinds of failure meet here. "12k" stops at the k with no error code, so the message ends
    // after the quoted text; "3000000000" is out of range and gets the ERANGE text appended.
    // *result is untouched in both cases.
    if (error || *end != '\0') {
        errorText << "expected an integer, got \"" << text << '"';
        if (error) errorText << ", " << std::strerror(error);
        return false;
    }
    *result = static_cast<int>(converted);
    return true;
}

bool parseUnsigned(std::ostream& errorText, const char* value, unsigned* result) {
    const char* text = value ? value : "";
    const char* first = text;
    while (std::isspace(static_cast<unsigned char>(*first))) ++first;
    // strtoul accepts a minus sign and returns the value already negated, which hides the sign. It
    // is therefore looked up here, after the same leading blanks that strtoul skips.
    const bool negative = *first == '-';
    errno = 0;
    char* end = nullptr;
    const unsigned long converted = std::strtoul(text, &end, 0);
    int error = errno;
    // As on a 32-bit platform: the magnitude must fit in 32 bits, and a minus
    // sign negates modulo 2^32.
    const unsigned long magnitude = negative ? 0UL - converted : converted;
    // The test is made on the magnitude, not on the negated value, which would be huge where long
    // has 64 bits. "-1" has magnitude 1 and passes, ending as 4294967295; "-4294967296" has a
    // magnitude one above the limit and is refused.
    if (!error && magnitude > std::numeric_limits<std::uint32_t>::max()) error = ERANGE;
    if (error || *end != '\0') {
        errorText << "expected an unsigned integer, got \"" << text << '"';
        if (error) errorText << ", " << std::strerror(error);
        return false;
    }
    const std::uint32_t low = static_cast<std::uint32_t>(magnitude);
    *result = negative ? static_cast<unsigned>(0U - low) : static_cast<unsigned>(low);
    return true;
}

std::string localFileURI(const char* fileName) {
    if (!fileName || !*fileName) throw std::invalid_argument("In gs::localFileURI: empty file name");
    std::string uri("file://");
    if (fileName[0] != '/') uri += "./";
    uri += fileName;
    return uri;
}

std::ios_base::openmode BinaryArchiveBase::parseMode(const char* modeText) {
    std::ios_base::openmode mode = std::ios_base::binary;
    bool inOrOut = false;
    if (modeText) {
        // Flags add up over the letters: "r+" gives in and out, "w+" gives in, out and trunc, and
        // "a" gives out and app. Unknown letters are skipped without an error. Stopping at the
        // colon keeps letters inside the options, such as the a in "cat", from changing the mode.
        for (const char* c = modeText; *c && *c != ':'; ++c) {
            switch (*c) {
            case 'r':
                mode |= std::ios_base::in;
                inOrOut = true;
                break;
            case 'w':
                mode |= std::ios_base::out | std::ios_base::trunc;
                inOrOut = true;
                break;
            case 'a':
                mode |= std::ios_base::out | std::ios_base::app;
                inOrOut = true;
                break;
            case '+':
                mode |= std::ios_base::in | std::ios_base::out;
                inOrOut = true;
                break;
            default:
                break;
            }
        }
    }
    if (!inOrOut) mode |= std::ios_base::in;
    return mode;
}

// Options are applied from left to right, so a repeated one overrides the earlier value, and those
// before a bad piece have already been stored when false is returned. "w:z=b:cl=9" sets the mode
// to 2 and the level to 9 and leaves the other outputs alone.
bool BinaryArchiveBase::parseOptions(std::ostream& errorText, const char* modeText, unsigned* compressionMode,
                                     int* compressionLevel, unsigned* minSizeToCompress, unsigned* bufferSize,
                                     bool* writeCatalogEntriesIntoDataFile) {
    if (!modeText || !*modeText) return true;
    const std::vector<std::string> pieces = splitAtColons(modeText);
    // The first piece holds the mode letters.
    for (std::size_t ip = 1; ip < pieces.size(); ++ip) {
        const std::string& piece = pieces[ip];
        // The split is at the first equal sign, so "z=b=c" has the value "b=c", which is then
        // refused as a compression type.
        const std::size_t equal = piece.find('=');
        if (equal == std::string::npos) {
            errorText << "invalid binary archive option \"" << piece << '"';
            return false;
        }
        const std::string name = trimmed(piece.substr(0, equal));
        if (name.empty()) {
            errorText << "invalid binary archive option \"\"";
            return false;
        }
        const std::string value = trimmed(piece.substr(equal + 1));
        if (value.empty()) {
            errorText << "invalid binary archive option value \"\"";
            return false;
        }
        if (strcasecmp(name.c_str(), "z") == 0) {
            if (!parseCompressionMode(value.c_str(), compressionMode)) {
                errorText << "invalid compression type \"" << value << '"';
                return false;
            }
        } else if (strcasecmp(name.c_str(), "cl") == 0) {
            if (!parseInteger(errorText, value.c_str(), compressionLevel)) return false;
            // The level has already been stored when it is tested, so the output holds the refused
            // number after this failure. The constructor returns before using it.
            if (*compressionLevel < -1 || *compressionLevel > 9) {
                errorText << "compression level is out of range";
                return false;
            }
        } else if (strcasecmp(name.c_str(), "cb") == 0) {
            if (!parseUnsigned(errorText, value.c_str(), bufferSize)) return false;
        } else if (strcasecmp(name.c_str(), "cm") == 0) {
            if (!parseUnsigned(errorText, value.c_str(), minSizeToCompress)) return false;
        } else if (strcasecmp(name.c_str(), "cat") == 0) {
            // The first letter alone decides, in either case, so "i" and "internal" mean the same.
            if (value[0] == 'i' || value[0] == 'I') {
                *writeCatalogEntriesIntoDataFile = true;
            } else if (value[0] == 's' || value[0] == 'S') {
                *writeCatalogEntriesIntoDataFile = false;
            } else {
                errorText << "invalid catalog mode \"" << value << '"';
                return false;
            }
        } else {
            errorText << "unrecognized binary archive option \"" << name << '"';
            return false;
        }
    }
    return true;
}

BinaryArchiveBase::BinaryArchiveBase(const char* name, const char* modeText)
    : AbsArchive(name), m_mode(parseMode(modeText)), m_optionsValid(true), m_entriesInDataFile(false) {
    unsigned compressionMode = kDefaultCompressionMode;
    int compressionLevel = kDefaultCompressionLevel;
    unsigned minSizeToCompress = kDefaultMinSizeToCompress;
    unsigned bufferSize = kDefaultBufferSize;
    std::ostringstream optionError;
    // m_entriesInDataFile is passed as an output too; its initializer, false, serves as the
    // default of the cat option. Messages go to a local stream so that the text naming the whole
    // mode can be put in front of them.
    m_optionsValid = parseOptions(optionError, modeText, &compressionMode, &compressionLevel, &minSizeToCompress,
                                  &bufferSize, &m_entriesInDataFile);
    if (!m_optionsValid) {
        errorStream() << "In BinaryArchiveBase constructor: invalid archive opening mode \""
                      << (modeText ? modeText : "") << '"';
        const std::string detail = optionError.str();
        if (!detail.empty()) errorStream() << ": " << detail;
        return;
    }
    // When this allocation fails, m_compressor stays null while m_optionsValid stays true, so
    // optionsValid() alone does not reveal the case. The methods below test the pointer before
    // using it.
    try {
        m_compressor.reset(new CStringStream(compressionMode, compressionLevel, minSizeToCompress, bufferSize));
    } catch (const std::bad_alloc&) {
        // A huge cb option: the archive stays closed instead of failing its maker.
        errorStream() << "In BinaryArchiveBase constructor: failed to allocate a compression buffer of "
                      << bufferSize << " bytes";
    }
}

// Defined here because the header merely declares CStringStream and AbsCatalog, and unique_ptr
// needs the complete types to delete them.
BinaryArchiveBase::~BinaryArchiveBase() = default;

// Messages accumulate in the one stream, so a later problem is appended to the text of an earlier
// one. Writing here does not close the archive, as isOpen looks at the options and the catalog.
std::ostringstream& BinaryArchiveBase::errorStream() {
    if (!m_error) m_error.reset(new std::ostringstream());
    return *m_error;
}

std::string BinaryArchiveBase::error() const { return m_error ? m_error->str() : std::string(); }

// Takes ownership and deletes the catalog held before. A null pointer closes the archive, because
// isOpen tests for a catalog.
void BinaryArchiveBase::setCatalog(AbsCatalog* catalog) { m_catalog.reset(catalog); }

unsigned long long BinaryArchiveBase::size() const { return m_catalog ? m_catalog->size() : 0; }

unsigned long long BinaryArchiveBase::minItemId() const { return m_catalog ? m_catalog->minItemId() : 0; }

unsigned long long BinaryArchiveBase::maxItemId() const { return m_catalog ? m_catalog->maxItemId() : 0; }

bool BinaryArchiveBase::hasContiguousIds() const { return m_catalog ? m_catalog->hasContiguousIds() : false; }

bool BinaryArchiveBase::containsItem(unsigned long long id) const {
    return m_catalog ? m_catalog->containsItem(id) : false;
}

std::vector<std::string> BinaryArchiveBase::allCategories() const {
    return m_catalog ? m_catalog->allCategories() : std::vector<std::string>();
}

// The result vector is emptied even without a catalog, so matches of an earlier search cannot be
// taken for new ones.
void BinaryArchiveBase::findItems(const SearchPattern& namePattern, const SearchPattern& categoryPattern,
                                  std::vector<unsigned long long>* found) const {
    if (m_catalog)
        m_catalog->search(namePattern, categoryPattern, found);
    else
        found->clear();
}

std::shared_ptr<const CatalogEntry> BinaryArchiveBase::entryById(unsigned long long id) const {
    return m_catalog ? m_catalog->retrieveEntry(id) : std::shared_ptr<const CatalogEntry>();
}

void BinaryArchiveBase::addMatchesToReference(AbsReference& reference) {
    if (m_catalog) addCatalogMatches(*m_catalog, reference);
}

std::istream& BinaryArchiveBase::inputStream(unsigned long long id, long long* itemSize) {
    unsigned compressionCode = 0;
    unsigned long long itemLength = 0;
    std::istream& in = plainInputStream(id, &compressionCode, &itemLength);
    // The entry's own code decides how an item is read: an archive reopened
    // without compression still expands its compressed items.
    if (m_compressor && (compressionCode != 0 || m_compressor->compressionMode() != 0)) {
        // Also reached with code 0 when this archive was opened with compression on, so an item
        // stored uncompressed then passes through the compressor as well. The stream returned is
        // the shared one that compressingStream resets, not one made for this item.
        m_compressor->readCompressed(in, compressionCode, itemLength);
        if (itemSize) *itemSize = static_cast<long long>(m_compressor->recordSize());
        return *m_compressor;
    }
    // -1 tells the caller that the item is read straight from the data stream and that no expanded
    // size is given.
    if (itemSize) *itemSize = -1;
    return in;
}

// First half of writing an item: the caller writes to the stream returned, then calls
// transferCompressedData. With compression off the bytes go directly to the given stream.
std::ostream& BinaryArchiveBase::compressingStream(std::ostream& stream) {
    if (!m_compressor || m_compressor->compressionMode() == 0) return stream;
    m_compressor->reset();
    m_compressor->setSink(&stream);
    return *m_compressor;
}

// Repeats the test of compressingStream, so an item that went directly to the data stream gets 0
// and nothing is moved. The argument is unused because the destination was fixed by setSink.
unsigned BinaryArchiveBase::transferCompressedData(std::ostream&) {
    if (!m_compressor || m_compressor->compressionMode() == 0) return 0;
    // Characters still held in the stream must be pushed on before the compressed data is written,
    // or the end of the item could be missed.
    m_compressor->flush();
    return m_compressor->writeCompressed();
}

bool BinaryArchiveBase::openFile(std::fstream& stream, const std::string& fileName, std::ios_base::openmode mode) {
    if (mode & std::ios_base::app) {
        // Reading and writing in place: the slot of a format-9 item and the
        // count of a continued catalog are patched where they lie.
        std::ios_base::openmode flags = (mode & ~std::ios_base::app) | std::ios_base::in | std::ios_base::out;
        stream.open(fileName, flags);
        // Opening with in and out but without trunc fails when the file does not exist, which is
        // why it is created and opened again. With trunc the open creates the file itself, so a
        // failure there has another cause and is not retried.
        if (!stream.is_open() && !(flags & std::ios_base::trunc)) {
            stream.clear();
            // Creates a missing file without emptying one made meanwhile.
            std::ofstream create(fileName, std::ios_base::out | std::ios_base::app | std::ios_base::binary);
            create.close();
            stream.clear();
            stream.open(fileName, flags);
        }
    } else {
        // Here "w" creates or empties the file, while "r" and "r+" fail when it is missing.
        stream.open(fileName, mode);
    }
    return stream.is_open();
}

void BinaryArchiveBase::openDataFile(std::fstream& stream, const char* fileName) {
    if (stream.is_open()) stream.close();
    stream.clear();
    if (!openFile(stream, fileName, m_mode)) throw IOOpeningFailure("gs::BinaryArchiveBase::openDataFile", fileName);
    bool empty = false;
    if (m_mode & std::ios_base::out) {
        // The position must be at the end for tellp to give the file size. This covers "r+" and
        // "a" on an empty file, which get a fresh header instead of a failed read.
        stream.seekp(0, std::ios_base::end);
        empty = stream.tellp() == std::streampos(0);
    }
    if ((m_mode & std::ios_base::out) && ((m_mode & std::ios_base::trunc) || empty)) {
        writeHeader(stream);
        if (isFailed(stream)) {
            stream.close();
            throw IOWriteFailure(std::string("In gs::BinaryArchiveBase::openDataFile: failed to write archive header "
                                             "to file \"") +
                                 fileName + "\"");
        }
        return;
    }
    // readHeader goes back to offset 0 itself, so the seek to the end above does no harm. On
    // success the stream is left just past the header, not at the end of the data.
    if (!readHeader(stream)) {
        // Taken before close, which can change the stream state. It separates a file too short to
        // hold a header, a read failure, from one with other content, which is invalid data.
        const bool streamFailed = isFailed(stream);
        stream.close();
        if (streamFailed)
            throw IOReadFailure(std::string("In gs::BinaryArchiveBase::openDataFile: could not read archive header "
                                            "from file \"") +
                                fileName + "\"");
        throw IOInvalidData(std::string("In gs::BinaryArchiveBase::openDataFile: no valid archive header in file \"") +
                            fileName + "\"");
    }
}

// The order of the fields must match readHeader. The ids written are also kept in the members, so
// a new archive and a reopened one hold the same information.
void BinaryArchiveBase::writeHeader(std::ostream& out) {
    detail::writePod(out, kDataFileMagic);
    detail::writePod(out, m_entriesInDataFile ? kFormatWithEntries : kFormatPlain);
    if (m_entriesInDataFile) {
        m_storedEntryId = CatalogEntry::currentClassId();
        m_storedLocationId = ItemLocation::classId();
        m_storedEntryId.write(out);
        m_storedLocationId.write(out);
    }
}

bool BinaryArchiveBase::readHeader(std::istream& in) {
    in.seekg(0);
    std::uint32_t word = 0;
    detail::readPod(in, &word);
    if (word != kDataFileMagic) return false;
    std::uint32_t format = 0;
    detail::readPod(in, &format);
    // Integer division lets 8 and 9 through: 7 / 2 is 3 and 10 / 2 is 5.
    if (format / 2 != 4) return false;
    // The file decides from here on, overriding the cat option given in the mode text; items
    // already stored follow the format in the header.
    m_entriesInDataFile = format == kFormatWithEntries;
    if (m_entriesInDataFile) {
        m_storedEntryId = ClassId(in, 0);
        m_storedLocationId = ClassId(in, 0);
        // New entries would be written with the current classes under the ids stored in the
        // header, so the two must agree before an update. Archives opened for reading alone skip
        // the test.
        if ((m_mode & std::ios_base::out) && (m_storedEntryId != CatalogEntry::currentClassId() ||
                                              m_storedLocationId != ItemLocation::classId()))
            throw IOInvalidData("In gs::BinaryArchiveBase::readHeader: this archive can no longer be open for "
                                "update as it was created using an older version of I/O software");
    }
    return !isFailed(in);
}

} // namespace gs
