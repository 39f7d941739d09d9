#pragma once

namespace Murvex {
namespace python {

/// `std::vector<std::string>` to a new list of str (registered unconditionally:
/// only this module converts string vectors) and a list of str back.
void registerStringVectorConverters();

/// Class "BinaryFileArchive" (native `BinaryFileArchiveMurvex`) and its nine methods.
void exportBinaryFileArchive();

/// Class "StringArchive" (native `gs::StringArchive`).
void exportStringArchive();

} // namespace python
} // namespace Murvex
