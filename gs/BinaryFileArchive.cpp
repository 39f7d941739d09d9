#include "gs/BinaryFileArchive.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "gs/AbsRecord.h"
#include "gs/BinaryCatalog.h"
#include "gs/BinaryIO.h"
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
      m_writeBroken(false) {
    if (!optionsValid() || !compressor()) return;
    try {
        openFiles(dataBufferSize, catalogBufferSize);
    } catch (const std::exception& e) {
        setCatalog(nullptr);
        m_dataStream.close();
        m_catalogStream.close();
        m_dataBuffer.reset();
        m_catalogBuffer.reset();
        errorStream() << e.what();
    }
}

void BinaryFileArchive::openFiles(unsigned dataBufferSize, unsigned catalogBufferSize) {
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
    } else {
        if (catalogEmpty) {
            setCatalog(new WriteOnlyCatalog(&m_catalogStream, 1));
            writeCatalog();
            return;
        }
        setCatalog(readCatalogFile<WriteOnlyCatalog>(&compressionCode));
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
    if (writeOnly) {
        // The entry reaches the catalog file at once: the item's bytes go first.
        if (!flushData()) return 0;
        if (m_countPatchPending) {
            m_catalogStream.clear();
            m_catalogStream.seekp(m_countPosition);
            detail::writePod(m_catalogStream, static_cast<std::int64_t>(-1));
            m_catalogStream.seekp(0, std::ios_base::end);
            if (isFailed(m_catalogStream)) {
                m_writeBroken = true;
                m_brokenMessage = "In gs::BinaryFileArchive::addCatalogEntry: failed to write to file \"" +
                                  m_catalogFileName + "\"";
                return 0;
            }
            m_countPatchPending = false;
        }
    }
    const ItemLocation location(m_itemPosition, m_dataFileURI.c_str(), "");
    const unsigned long long id = entries->createEntry(record, compressionCode, itemLength, location, 0);
    if (id == 0) {
        if (writeOnly) {
            // A part of the entry may be in the file; nothing may follow it.
            m_writeBroken = true;
            m_brokenMessage =
                "In gs::BinaryFileArchive::addCatalogEntry: failed to write to file \"" + m_catalogFileName + "\"";
        }
        return 0;
    }
    if (!writeCatalogEntriesIntoDataFile()) return id;

    m_dataStream.clear();
    m_dataStream.seekp(0, std::ios_base::end);
    const std::streampos entryPosition = m_dataStream.tellp();
    m_dataFlushed = false;
    if (!entries->latestEntry()->write(m_dataStream)) return 0;
    m_dataStream.seekp(m_slotPosition);
    detail::writePod(m_dataStream, static_cast<std::uint64_t>(static_cast<std::streamoff>(entryPosition)));
    m_dataStream.seekp(0, std::ios_base::end);
    if (isFailed(m_dataStream)) return 0;
    return id;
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
    if (!writeOnly) writeCatalog();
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
    m_catalogStream.clear();
    if (!writeBinaryCatalog(m_catalogStream, compressor()->compressionMode(), m_mergeLevel, m_annotations,
                            *catalog(), kBinaryCatalogFormatId))
        throw IOWriteFailure("In BinaryFileArchive::writeCatalog: failed to write catalog data to file " +
                             m_catalogFileName);
}

} // namespace gs
