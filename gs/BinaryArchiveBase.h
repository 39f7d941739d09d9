#pragma once

#include <fstream>
#include <ios>
#include <iosfwd>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gs/AbsArchive.h"
#include "gs/ClassId.h"

namespace gs {

class AbsCatalog;
class CStringStream;

/// True, with the mode 0, 1 or 2, when value is "n", "z" or "b" (letter case
/// ignored); false for anything else or a null argument.
bool parseCompressionMode(const char* value, unsigned* mode);

/// Converts value as strtol with base detection (decimal, 0x hexadecimal,
/// leading 0 octal). False, with a message written to errorText, when
/// characters are left over or the value does not fit in 32 bits.
bool parseInteger(std::ostream& errorText, const char* value, int* result);

/// The same for unsigned 32-bit values, as strtoul on a 32-bit platform: a
/// leading minus sign negates modulo 2^32.
bool parseUnsigned(std::ostream& errorText, const char* value, unsigned* result);

/// Base of the archives kept in files: reads the opening mode text ("w",
/// "r+", "a:z=b:cl=9" ...), owns the compressing stream and the catalog, and
/// writes and checks the data-file header (magic word, format 8 or 9).
///
/// The constructor never throws: an invalid mode text leaves the archive
/// closed with the reason in `error`.
class BinaryArchiveBase : public AbsArchive {
public:
    BinaryArchiveBase(const char* name, const char* modeText);
    ~BinaryArchiveBase() override;

    bool isOpen() const override { return m_optionsValid && m_catalog != nullptr; }
    std::string error() const override;
    bool isReadable() const override { return isOpen() && (m_mode & std::ios_base::in); }
    bool isWritable() const override { return isOpen() && (m_mode & std::ios_base::out); }

    unsigned long long size() const override;
    unsigned long long minItemId() const override;
    unsigned long long maxItemId() const override;
    bool hasContiguousIds() const override;
    bool containsItem(unsigned long long id) const override;
    std::vector<std::string> allCategories() const override;
    void findItems(const SearchPattern& namePattern, const SearchPattern& categoryPattern,
                   std::vector<unsigned long long>* found) const override;
    std::shared_ptr<const CatalogEntry> entryById(unsigned long long id) const override;
    void addMatchesToReference(AbsReference& reference) override;

    /// Positions on the item; a compressed item is expanded into the
    /// compressing stream, whose input side is returned.
    std::istream& inputStream(unsigned long long id, long long* itemSize) override;
    std::ostream& outputStream() override { return plainOutputStream(); }
    std::ostream& compressingStream(std::ostream& stream) override;
    unsigned transferCompressedData(std::ostream& stream) override;

    /// The data stream, positioned for the next item.
    virtual std::ostream& plainOutputStream() = 0;
    /// The data stream, positioned on the stored bytes of the item, with its
    /// compression code and stored length.
    virtual std::istream& plainInputStream(unsigned long long id, unsigned* compressionCode,
                                           unsigned long long* itemLength) = 0;

    /// The open mode of a mode text: "r" in, "w" out + trunc, "a" out + app,
    /// "+" in + out, read up to the first ":"; in when none of them; binary always.
    static std::ios_base::openmode parseMode(const char* modeText);

    /// Reads the options after the mode letters (z, cl, cm, cb, cat). The
    /// outputs hold the defaults on entry and change only for options present.
    /// False, with the first problem written to errorText, on an invalid text.
    static bool parseOptions(std::ostream& errorText, const char* modeText, unsigned* compressionMode,
                             int* compressionLevel, unsigned* minSizeToCompress, unsigned* bufferSize,
                             bool* writeCatalogEntriesIntoDataFile);

protected:
    std::ios_base::openmode openMode() const { return m_mode; }
    /// The error text, made on first use.
    std::ostringstream& errorStream();
    CStringStream* compressor() const { return m_compressor.get(); }
    AbsCatalog* catalog() const { return m_catalog.get(); }
    void setCatalog(AbsCatalog* catalog);
    bool optionsValid() const { return m_optionsValid; }
    bool writeCatalogEntriesIntoDataFile() const { return m_entriesInDataFile; }

    /// Opens a file as the open mode says. Modes with app open for reading and
    /// writing without the append flag, creating a missing file, so that
    /// existing content can be read and patched in place. False when not open.
    static bool openFile(std::fstream& stream, const std::string& fileName, std::ios_base::openmode mode);

    /// Opens the data file (closing it first when open), then writes the
    /// header (out with trunc, or an empty file) or reads and tests it.
    /// Raises gs::IOOpeningFailure, gs::IOWriteFailure, gs::IOReadFailure or
    /// gs::IOInvalidData.
    void openDataFile(std::fstream& stream, const char* fileName);

    /// Magic word, format (9 with entries in the data file, else 8) and, for
    /// format 9, the ClassId records of the entry and location classes.
    void writeHeader(std::ostream& out);
    /// Reads and tests the header; false when it is not an archive header.
    bool readHeader(std::istream& in);

private:
    std::ios_base::openmode m_mode;
    std::unique_ptr<std::ostringstream> m_error;
    std::unique_ptr<CStringStream> m_compressor;
    std::unique_ptr<AbsCatalog> m_catalog;
    ClassId m_storedEntryId;
    ClassId m_storedLocationId;
    bool m_optionsValid;
    bool m_entriesInDataFile;
};

/// "file://" + ("./" unless the name begins with "/") + name; an empty name
/// raises std::invalid_argument.
std::string localFileURI(const char* fileName);

} // namespace gs
