#include "gs/BinaryFileArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "gs/AbsRecord.h"
#include "gs/BinaryCatalog.h"
#include "gs/BinaryIODetail.h"
#include "gs/CStringStream.h"
#include "gs/CatalogEntry.h"
#include "gs/ContiguousCatalog.h"
#include "gs/IOException.h"
#include "gs/ItemLocation.h"
#include "gs/WriteOnlyCatalog.h"

namespace gs {

namespace {

constexpr unsigned kMaxCompressionCode = 2;

bool isFailed(const std::ios& stream) { return stream.fail() || stream.bad(); }

// The file a rewrite replaces: the target of a symbolic link, so that the
// link stays; empty when it is not a regular file (a device, a pipe), which
// is written in place instead.
std::string replaceableFile(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path path(name);
    if (fs::is_symlink(fs::symlink_status(path, error))) path = fs::canonical(path, error);
    if (error || !fs::is_regular_file(fs::status(path, error)) || error) return std::string();
    return path.string();
}

} // namespace

BinaryFileArchive::BinaryFileArchive(const char* name, const char* modeText, const char* annotation,
                                     unsigned dataBufferSize, unsigned catalogBufferSize)
    : BinaryArchiveBase(name, modeText),
      m_annotation(annotation ? annotation : ""),
      m_dataFileName(std::string(name ? name : "") + ".0.gsbd"),
      m_catalogFileName(std::string(name ? name : "") + ".gsbmf"),
      m_dataFileURI(localFileURI(m_dataFileName.c_str())),
      m_itemPosition(0),
      m_slotPosition(0),
      m_mergeLevel(1),
      m_annotationAdded(false),
      m_dataFlushed(true),
      m_countPatchPending(false),
      m_countPosition(0),
      m_writeBroken(false),
      m_lockDescriptor(-1) {
    if (!optionsValid() || !compressor()) return;
    try {
        openFiles(dataBufferSize, catalogBufferSize);
    } catch (const std::exception& e) {
        setCatalog(nullptr);
        m_dataStream.close();
        m_catalogStream.close();
        unlock();
        m_dataBuffer.reset();
        m_catalogBuffer.reset();
        errorStream() << e.what();
    }
}

void BinaryFileArchive::lockForWriting() {
    // Taken before any file is emptied or written. flock locks belong to the
    // open file, so a second handle in the same process is refused too. The
    // data file is locked rather than the catalog file, which every rewrite
    // replaces.
    int flags = O_RDWR | O_CLOEXEC;
    if (openMode() & (std::ios_base::trunc | std::ios_base::app)) flags |= O_CREAT;
    m_lockDescriptor = ::open(m_dataFileName.c_str(), flags, 0666);
    if (m_lockDescriptor < 0) throw IOOpeningFailure("gs::BinaryArchiveBase::openDataFile", m_dataFileName);
    if (::flock(m_lockDescriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        unlock();
        if (error == EWOULDBLOCK)
            throw IOException("In gs::BinaryFileArchive constructor: the archive \"" + name() +
                              "\" is already open for writing (file \"" + m_dataFileName + "\" is locked)");
        throw IOException("In gs::BinaryFileArchive constructor: failed to lock file \"" + m_dataFileName +
                          "\": " + std::strerror(error));
    }
}

void BinaryFileArchive::unlock() {
    if (m_lockDescriptor < 0) return;
    ::close(m_lockDescriptor);
    m_lockDescriptor = -1;
}

unsigned long long BinaryFileArchive::highestItemEnd() const {
    if (const auto* writeOnly = dynamic_cast<const WriteOnlyCatalog*>(catalog())) return writeOnly->highestItemEnd();
    unsigned long long highest = 0;
    for (unsigned long long k = 0; k < catalog()->size(); ++k) {
        const std::shared_ptr<const CatalogEntry> entry = catalog()->retrieveEntry(catalog()->minItemId() + k);
        if (entry) highest = std::max(highest, entry->itemEnd());
    }
    return highest;
}

void BinaryFileArchive::ensureDataCoversCatalog() {
    m_dataStream.clear();
    const std::streamoff dataSize = static_cast<std::streamoff>(m_dataStream.rdbuf()->pubseekoff(0, std::ios_base::end));
    const unsigned long long highest = highestItemEnd();
    // A new item goes to the end of the data file: below the highest byte an
    // entry uses, an old name would read the new item's bytes.
    if (dataSize < 0 || highest > static_cast<unsigned long long>(dataSize))
        throw IOInvalidData("In gs::BinaryFileArchive constructor: the catalog in file \"" + m_catalogFileName +
                            "\" refers to " + std::to_string(highest) + " bytes of file \"" + m_dataFileName +
                            "\", which holds " + std::to_string(dataSize < 0 ? 0 : dataSize));
}

void BinaryFileArchive::openFiles(unsigned dataBufferSize, unsigned catalogBufferSize) {
    if (openMode() & std::ios_base::out) lockForWriting();
    if (dataBufferSize) {
        m_dataBuffer.reset(new char[dataBufferSize]);
        m_dataStream.rdbuf()->pubsetbuf(m_dataBuffer.get(), dataBufferSize);
    }
    openDataFile(m_dataStream, m_dataFileName.c_str());
    m_dataStream.seekp(0, std::ios_base::end);

    if (catalogBufferSize) {
        m_catalogBuffer.reset(new char[catalogBufferSize]);
        m_catalogStream.rdbuf()->pubsetbuf(m_catalogBuffer.get(), catalogBufferSize);
    }
    if (!openFile(m_catalogStream, m_catalogFileName, openMode()))
        throw IOOpeningFailure("gs::BinaryFileArchive constructor", m_catalogFileName);
    const bool catalogEmpty = m_catalogStream.rdbuf()->pubseekoff(0, std::ios_base::end) == std::streampos(0);
    m_catalogStream.clear();

    unsigned compressionCode = 0;
    if (openMode() & std::ios_base::in) {
        if (catalogEmpty) {
            setCatalog(new ContiguousCatalog(1));
            return;
        }
        setCatalog(readCatalogFile<ContiguousCatalog>(&compressionCode));
        if (openMode() & std::ios_base::out) ensureDataCoversCatalog();
    } else {
        if (catalogEmpty) {
            setCatalog(new WriteOnlyCatalog(&m_catalogStream, 1));
            writeCatalog();
            return;
        }
        setCatalog(readCatalogFile<WriteOnlyCatalog>(&compressionCode));
        ensureDataCoversCatalog();
        const detail::CatalogFileLayout layout = detail::readCatalogFileLayout(m_catalogStream, kBinaryCatalogFormatId);
        m_catalogStream.clear();
        m_catalogStream.seekp(0, std::ios_base::end);
        if (layout.storedCount >= 0) {
            m_countPatchPending = true;
            m_countPosition = layout.bodyPosition;
        }
    }
    if (compressionCode > kMaxCompressionCode)
        throw IOInvalidData("In gs::BinaryFileArchive constructor: unknown compression code " +
                            std::to_string(compressionCode) + " in file \"" + m_catalogFileName + "\"");
    compressor()->setCompressionMode(compressionCode);
}

template <class Catalog>
Catalog* BinaryFileArchive::readCatalogFile(unsigned* compressionCode) {
    try {
        return readBinaryCatalog<Catalog>(m_catalogStream, compressionCode, &m_mergeLevel, &m_annotations, true,
                                          kBinaryCatalogFormatId);
    } catch (const IOException&) {
        // An archive that only reads keeps the complete entries of a catalog
        // file cut short. One that writes refuses it: telling a cut from a
        // damaged length is not certain, and writing would make it final.
        if (openMode() & std::ios_base::out) throw;
        std::streamoff intactEnd = 0;
        std::streamoff countPosition = -1;
        if (!detail::findIntactCatalogEnd(m_catalogStream, kBinaryCatalogFormatId, &intactEnd, &countPosition))
            throw;
        // The intact part is read from a copy; the file is left as it is.
        std::string bytes(static_cast<std::size_t>(intactEnd), '\0');
        m_catalogStream.seekg(0);
        m_catalogStream.read(&bytes[0], intactEnd);
        if (isFailed(m_catalogStream)) throw;
        m_catalogStream.clear();
        if (countPosition >= 0) {
            // A counted body is read up to the end of the copy instead.
            const std::int64_t toTheEnd = -1;
            bytes.replace(static_cast<std::size_t>(countPosition), sizeof(toTheEnd),
                          reinterpret_cast<const char*>(&toTheEnd), sizeof(toTheEnd));
        }
        std::istringstream intact(bytes);
        return readBinaryCatalog<Catalog>(intact, compressionCode, &m_mergeLevel, &m_annotations, true,
                                          kBinaryCatalogFormatId);
    }
}

BinaryFileArchive::~BinaryFileArchive() {
    try {
        flush();
    } catch (const std::exception& e) {
        try {
            errorStream() << e.what();
        } catch (...) {
        }
    } catch (...) {
    }
    m_dataStream.close();
    m_catalogStream.close();
    unlock();
}

bool BinaryFileArchive::catalogIsWriteOnly() const { return dynamic_cast<WriteOnlyCatalog*>(catalog()) != nullptr; }

bool BinaryFileArchive::flushData() {
    // pubsync, unlike flush, also runs on a stream whose state a failed item set.
    m_dataStream.clear();
    if (m_dataStream.rdbuf()->pubsync() != 0) return false;
    m_dataFlushed = true;
    return true;
}

void BinaryFileArchive::breakWriting(const std::string& message) {
    m_writeBroken = true;
    m_brokenMessage = message;
    throw IOWriteFailure(message);
}

std::ostream& BinaryFileArchive::plainOutputStream() {
    if (!isOpen()) return m_dataStream;
    // An earlier item that failed must not make this one fail.
    m_dataStream.clear();
    m_dataStream.seekp(0, std::ios_base::end);
    if (writeCatalogEntriesIntoDataFile()) {
        m_slotPosition = m_dataStream.tellp();
        detail::writePod(m_dataStream, static_cast<std::uint64_t>(0));
    }
    m_itemPosition = m_dataStream.tellp();
    m_dataFlushed = false;
    return m_dataStream;
}

unsigned long long BinaryFileArchive::addCatalogEntry(const AbsRecord& record, unsigned compressionCode,
                                                      unsigned long long itemLength) {
    if (!isOpen() || m_writeBroken) return 0;
    AbsCatalog* entries = catalog();
    const bool writeOnly = catalogIsWriteOnly();
    const ItemLocation location(m_itemPosition, m_dataFileURI.c_str(), "");
    // The catalog entry is made last: it is what makes the item visible, so
    // an entry exists only when everything before it was stored.
    const unsigned long long id = entries->size() ? entries->maxItemId() + 1 : entries->minItemId();
    if (writeCatalogEntriesIntoDataFile()) {
        const CatalogEntry copy(record, id, compressionCode, itemLength, location, 0);
        m_dataStream.clear();
        m_dataStream.seekp(0, std::ios_base::end);
        const std::streampos entryPosition = m_dataStream.tellp();
        m_dataFlushed = false;
        copy.write(m_dataStream);
        m_dataStream.seekp(m_slotPosition);
        detail::writePod(m_dataStream, static_cast<std::uint64_t>(static_cast<std::streamoff>(entryPosition)));
        m_dataStream.seekp(0, std::ios_base::end);
        // Bytes of a failed write may still reach the file later, anywhere.
        if (isFailed(m_dataStream)) return stopWriting(m_dataFileName);
    }
    if (writeOnly) {
        // The entry reaches the catalog file at once: the item's bytes go first.
        if (!flushData()) {
            if (writeCatalogEntriesIntoDataFile()) return stopWriting(m_dataFileName);
            return 0;
        }
        if (m_countPatchPending) {
            m_catalogStream.clear();
            m_catalogStream.seekp(m_countPosition);
            detail::writePod(m_catalogStream, static_cast<std::int64_t>(-1));
            m_catalogStream.seekp(0, std::ios_base::end);
            if (isFailed(m_catalogStream)) return stopWriting(m_catalogFileName);
            m_countPatchPending = false;
        }
    }
    const unsigned long long made = entries->createEntry(record, compressionCode, itemLength, location, 0);
    // A part of a write-only entry may be in the file, or an entry disagrees
    // with its copy in the data file: nothing may follow it.
    if (made != id) return stopWriting(m_catalogFileName);
    return id;
}

unsigned long long BinaryFileArchive::stopWriting(const std::string& fileName) {
    m_writeBroken = true;
    m_brokenMessage = "In gs::BinaryFileArchive::addCatalogEntry: failed to write to file \"" + fileName + "\"";
    return 0;
}

std::istream& BinaryFileArchive::plainInputStream(unsigned long long id, unsigned* compressionCode,
                                                  unsigned long long* itemLength) {
    if (!isOpen()) return m_dataStream;
    if (id == 0) throw std::invalid_argument("In gs::BinaryFileArchive::plainInputStream: invalid item id");
    std::streampos position = 0;
    if (!catalog()->retrieveStreampos(id, compressionCode, itemLength, &position))
        throw std::invalid_argument("In gs::BinaryFileArchive::plainInputStream: failed to locate item with id " +
                                    std::to_string(id) + " in the catalog stored in file " + m_catalogFileName);
    // A short or corrupt earlier item must not make this one unreadable.
    m_dataStream.clear();
    if (!m_dataFlushed) flushData();
    m_dataStream.clear();
    m_dataStream.seekg(position);
    return m_dataStream;
}

void BinaryFileArchive::flush() {
    if (!isOpen()) return;
    if (m_writeBroken) throw IOWriteFailure(m_brokenMessage);
    const bool writeOnly = catalogIsWriteOnly();
    if (!m_dataFlushed && !flushData()) {
        const std::string message =
            "In gs::BinaryFileArchive::flush: failed to write data to file \"" + m_dataFileName + "\"";
        // Bytes of a failed flush may reach the file later at other offsets,
        // so the entries held in memory can no longer be trusted.
        if (!writeOnly && (openMode() & std::ios_base::out)) breakWriting(message);
        throw IOWriteFailure(message);
    }
    if (!(openMode() & std::ios_base::out)) return;
    if (!writeOnly) {
        try {
            writeCatalog();
        } catch (const IOWriteFailure& e) {
            // The catalog on disk stays the last one written whole. Entries
            // made since then are reported lost, so no later flush may make
            // them visible: a caller that stores them again would have them twice.
            breakWriting(e.what());
        }
    }
    m_catalogStream.clear();
    if (m_catalogStream.rdbuf()->pubsync() != 0) {
        const std::string message =
            "In gs::BinaryFileArchive::flush: failed to write catalog to file \"" + m_catalogFileName + "\"";
        // An appended entry may now lie in the file in part: nothing may follow
        // it. A contiguous catalog is written whole again by the next flush.
        if (writeOnly) breakWriting(message);
        throw IOWriteFailure(message);
    }
}

void BinaryFileArchive::writeCatalog() {
    if (!isOpen()) return;
    if (!m_annotationAdded) {
        if (!m_annotation.empty()) m_annotations.push_back(m_annotation);
        m_annotationAdded = true;
    }
    const std::string failure =
        "In BinaryFileArchive::writeCatalog: failed to write catalog data to file " + m_catalogFileName;
    const std::string target = catalogIsWriteOnly() ? std::string() : replaceableFile(m_catalogFileName);
    if (target.empty()) {
        // A write-only catalog gets its head once, in a file just emptied; a
        // device or a pipe can only be written in place.
        m_catalogStream.clear();
        if (!writeBinaryCatalog(m_catalogStream, compressor()->compressionMode(), m_mergeLevel, m_annotations,
                                *catalog(), kBinaryCatalogFormatId))
            throw IOWriteFailure(failure);
        return;
    }
    // A whole new catalog goes to a file beside the old one, which it then
    // replaces in one step: a process killed at any moment leaves the old
    // catalog or the new one, never a part of each.
    const std::string temporary = target + ".tmp";
    bool written = false;
    {
        std::ofstream out(temporary, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
        written = out.is_open() &&
                  writeBinaryCatalog(out, compressor()->compressionMode(), m_mergeLevel, m_annotations, *catalog(),
                                     kBinaryCatalogFormatId);
        if (written) {
            out.flush();
            out.close();
            written = !isFailed(out);
        }
    }
    if (written) {
        // The new file keeps the permissions of the one it replaces.
        std::error_code ignored;
        std::filesystem::permissions(temporary, std::filesystem::status(target, ignored).permissions(), ignored);
    }
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw IOWriteFailure(failure);
    }
}

} // namespace gs
