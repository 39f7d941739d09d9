#pragma once

#include <cstddef>
#include <sstream>

namespace gs {

/// String buffer open for reading and writing, with access to its put area.
class CStringBuf : public std::stringbuf {
public:
    CStringBuf() : std::stringbuf(std::ios_base::in | std::ios_base::out | std::ios_base::binary) {}

    /// First byte of the put area; length receives the number of bytes from
    /// there to the current put position.
    const char* putArea(std::size_t* length) const {
        *length = static_cast<std::size_t>(pptr() - pbase());
        return pbase();
    }
};

} // namespace gs
