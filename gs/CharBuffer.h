#pragma once

#include <iostream>

#include "gs/CStringBuf.h"

namespace gs {

/// An in-memory read-write stream that is its own buffer. Get and put
/// positions are separate, so reading never moves where writing goes on.
class CharBuffer : public CStringBuf, public std::iostream {
public:
    CharBuffer() : CStringBuf(), std::iostream(static_cast<CStringBuf*>(this)) {}
    CharBuffer(const CharBuffer&) = delete;
    CharBuffer& operator=(const CharBuffer&) = delete;

    /// Same number of bytes in both put areas, and the same bytes.
    bool isEqual(const CharBuffer& other) const;
};

} // namespace gs
