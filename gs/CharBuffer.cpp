/*
 * Compares only written bytes, so read positions play no part; empty buffers match without a
 * memcmp call.
 */
#include "gs/CharBuffer.h"

#include <cstring>

namespace gs {

bool CharBuffer::isEqual(const CharBuffer& other) const {
    std::size_t length = 0;
    std::size_t otherLength = 0;
    const char* bytes = putArea(&length);
    const char* otherBytes = other.putArea(&otherLength);
    return length == otherLength && (length == 0 || std::memcmp(bytes, otherBytes, length) == 0);
}

} // namespace gs
