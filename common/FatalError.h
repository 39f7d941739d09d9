#pragma once

#include <string>

namespace Murvex {

/// Reports an unrecoverable configuration error (a sparse-grid basis degree
/// other than 1, 2 or 3, a kernel dimension outside 1 to 6, a sparse-grid
/// level below 1): writes `message` to standard output exactly as given,
/// followed by an end of line when `endLine` is true, flushes, and throws
/// `std::invalid_argument` carrying `message`. The process is never aborted,
/// so a Python caller sees an exception rather than a dead interpreter.
[[noreturn]] void fatalConfigurationError(const std::string& message, bool endLine);

} // namespace Murvex
