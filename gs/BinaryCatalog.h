#pragma once

#include <ios>
#include <iosfwd>
#include <string>
#include <vector>

#include "gs/ClassId.h"

namespace gs {

class AbsCatalog;

/// Format id of the catalog file of a binary archive.
constexpr unsigned kBinaryCatalogFormatId = 0x2A839151U;

/// Writes count strings, each as uint32 length and bytes (the count itself is
/// written by the caller). False when the stream fails or a string is too long.
bool write_pod_vector(std::ostream& out, const std::string* strings, unsigned long long count);

/// Reads a uint32 count, then that many strings. A failed stream raises
/// gs::IOReadFailure; the vector grows only as strings arrive.
void read_pod_vector(std::istream& in, std::vector<std::string>* strings);

/// Writes the catalog file from offset 0 (without truncating it): format id,
/// byte-order mark, size byte 4, compression code, merge level, annotations,
/// the catalog's ClassId record and its body. False when a write fails; never
/// throws for a stream problem.
bool writeBinaryCatalog(std::ostream& out, unsigned compressionCode, unsigned mergeLevel,
                        const std::vector<std::string>& annotations, const AbsCatalog& catalog, unsigned formatId);

/// Reads a catalog file written by `writeBinaryCatalog` into a new Catalog
/// (gs::ContiguousCatalog or gs::WriteOnlyCatalog; the caller owns it). A body
/// of the other catalog class is read only when allowAnotherClass is set.
/// Raises gs::IOReadFailure, gs::IOInvalidData or the catalog readers' errors.
/// When the body was read to the end of the stream, the stream is left good
/// and positioned at its end.
template <class Catalog>
Catalog* readBinaryCatalog(std::istream& in, unsigned* compressionCode, unsigned* mergeLevel,
                           std::vector<std::string>* annotations, bool allowAnotherClass, unsigned formatId);

namespace detail {

/// Where the body of a catalog file lies.
struct CatalogFileLayout {
    ClassId storedClassId;
    /// First byte after the catalog's ClassId record.
    std::streampos bodyPosition = 0;
    /// The stored count of a version-2 body (-1 for a body read to the end of
    /// the file); -1 for version 1 bodies, which hold no count.
    long long storedCount = -1;
};

/// Reads the head of a catalog file (checks as `readBinaryCatalog`) and the
/// count of its body, if any.
CatalogFileLayout readCatalogFileLayout(std::istream& in, unsigned formatId);

/// For a catalog file whose last entry is cut short (an interrupted append,
/// or a rewrite that stopped part way), or a counted body whose entries are
/// all complete but fewer than its count: true, with the offset just past the
/// last complete entry and, for a counted body, the offset of its count
/// (-1 otherwise). False when every counted entry is there, or an entry is
/// damaged before the end of the file.
bool findIntactCatalogEnd(std::istream& in, unsigned formatId, std::streamoff* intactEnd,
                          std::streamoff* countPosition);

} // namespace detail
} // namespace gs
