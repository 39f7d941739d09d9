#pragma once

#include <fstream>
#include <ios>
#include <memory>
#include <string>
#include <vector>

#include "gs/BinaryArchiveBase.h"

namespace gs {

/// Archive kept in two files next to each other: the data file (name +
/// ".0.gsbd": a header, then the items one after the other) and the catalog
/// file (name + ".gsbmf": a head with the compression code, merge level and
/// annotations, then the catalog).
///
/// Opening modes: "r" reads an existing archive; "r+" (or "+") reads and
/// writes one; "w" writes a new one (write-only catalog, appended entry by
/// entry); "w+" (or "rw") reads and writes a new one; "a" continues writing an
/// existing or new archive (write-only); "a+" reads and writes one, creating it
/// when missing. A contiguous catalog is rewritten whole by every `flush` of a
/// writable archive and at destruction, into a temporary file beside it
/// (name + ".gsbmf.tmp") that then replaces it, so a killed process leaves the
/// old catalog or the new one. After a failed rewrite no later flush writes
/// the catalog: the entries it missed stay invisible.
///
/// The writable modes take an advisory lock (flock) on the data file for the
/// life of the archive: a second writer, in this process or another, stays
/// closed with the reason. Readers take no lock. A writer also refuses a
/// catalog whose entries refer to bytes past the end of the data file.
///
/// The constructor never throws: a file, format, option, lock or allocation
/// problem leaves the archive closed (`isOpen` false) with the reason in
/// `error`. Used by one thread at a time.
class BinaryFileArchive : public BinaryArchiveBase {
public:
    /// Null annotation gives ""; buffer sizes of 0 leave the streams' own buffers.
    BinaryFileArchive(const char* name, const char* modeText, const char* annotation = nullptr,
                      unsigned dataBufferSize = 1048576, unsigned catalogBufferSize = 131072);
    /// Flushes (a failure is kept in `error`, as nothing can be raised here)
    /// and closes both files.
    ~BinaryFileArchive() override;

    /// Makes the written items durable: flushes the data file, then (writable
    /// modes) rewrites a contiguous catalog and flushes the catalog file. A
    /// failed data flush raises gs::IOWriteFailure and leaves the catalog file
    /// untouched, so it never points at bytes that did not reach the disk.
    void flush() override;

    std::ostream& plainOutputStream() override;
    std::istream& plainInputStream(unsigned long long id, unsigned* compressionCode,
                                   unsigned long long* itemLength) override;
    unsigned long long addCatalogEntry(const AbsRecord& record, unsigned compressionCode,
                                       unsigned long long itemLength) override;

    const std::vector<std::string>& annotations() const { return m_annotations; }
    unsigned mergeLevel() const { return m_mergeLevel; }

protected:
    /// Writes the catalog file from offset 0; raises gs::IOWriteFailure.
    void writeCatalog();

private:
    friend struct BinaryFileArchiveTestAccess; // the tests read the data file's URI

    const std::string& dataFileURI() const { return m_dataFileURI; }
    void openFiles(unsigned dataBufferSize, unsigned catalogBufferSize);
    // The advisory lock of the writable modes; raises gs::IOException when taken.
    void lockForWriting();
    void unlock();
    unsigned long long highestItemEnd() const;
    // Raises gs::IOInvalidData when an entry points past the end of the data file.
    void ensureDataCoversCatalog();
    // Makes no further entries, keeping the reason for every later flush; returns 0.
    unsigned long long stopWriting(const std::string& fileName);
    // Reads the catalog file; when only reading, a last entry cut short is left out.
    template <class Catalog>
    Catalog* readCatalogFile(unsigned* compressionCode);
    bool catalogIsWriteOnly() const;
    bool flushData();
    [[noreturn]] void breakWriting(const std::string& message);

    std::unique_ptr<char[]> m_dataBuffer;
    std::unique_ptr<char[]> m_catalogBuffer;
    std::string m_annotation;
    std::string m_dataFileName;
    std::string m_catalogFileName;
    std::string m_dataFileURI;
    std::fstream m_dataStream;
    std::fstream m_catalogStream;
    std::streampos m_itemPosition;
    std::streampos m_slotPosition;
    std::vector<std::string> m_annotations;
    unsigned m_mergeLevel;
    bool m_annotationAdded;
    bool m_dataFlushed;
    // A counted catalog body continued in mode a: its count becomes -1 (read
    // to the end of the file) before the first appended entry.
    bool m_countPatchPending;
    std::streampos m_countPosition;
    // Set when bytes may not have reached a file in the order the catalog
    // expects; from then on no entry is made and the catalog file is left alone.
    bool m_writeBroken;
    std::string m_brokenMessage;
    int m_lockDescriptor;
};

} // namespace gs
