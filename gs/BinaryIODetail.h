#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace gs {
namespace detail {

// Stored forms are little-endian, in the width of each type; the values are
// moved as their native bytes, which the supported platforms share.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored forms are little-endian");

/// Largest block requested from the allocator before the stream has proved
/// it holds that much: stored lengths are untrusted.
constexpr std::size_t kReadChunkBytes = 65536;

/// Writes the bytes of one plain value.
template <class T>
inline void writePod(std::ostream& out, const T& value) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    out.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

/// Reads the bytes of one plain value; the stream state tells success.
template <class T>
inline void readPod(std::istream& in, T* value) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    in.read(reinterpret_cast<char*>(value), sizeof(T));
}

/// Appends the bytes of one plain value to a memory buffer.
template <class T>
inline void appendPod(std::string& buffer, const T& value) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    buffer.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

/// Reads count values into out, which grows only as data arrives (in chunks
/// that at most double what was already received). Returns false when the
/// stream ends early; out then holds the complete values received.
template <class T, class Container>
bool readBlock(std::istream& in, unsigned long long count, Container& out) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    const std::size_t chunkElements = std::max<std::size_t>(1, kReadChunkBytes / sizeof(T));
    out.clear();
    unsigned long long done = 0;
    while (done < count) {
        const unsigned long long step =
            std::min<unsigned long long>(count - done, std::max<unsigned long long>(chunkElements, done));
        out.resize(static_cast<std::size_t>(done + step));
        char* target = reinterpret_cast<char*>(&out[0]) + done * sizeof(T);
        in.read(target, static_cast<std::streamsize>(step * sizeof(T)));
        if (!in) {
            const unsigned long long got = static_cast<unsigned long long>(in.gcount()) / sizeof(T);
            out.resize(static_cast<std::size_t>(done + got));
            return false;
        }
        done += step;
    }
    return true;
}

/// Writes a stored string (uint32 length, then the bytes). Returns false,
/// writing nothing, when the length does not fit in 32 bits.
inline bool writeString(std::ostream& out, const std::string& text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    const std::uint32_t length = static_cast<std::uint32_t>(text.size());
    writePod(out, length);
    if (length) out.write(text.data(), static_cast<std::streamsize>(length));
    return !out.fail();
}

/// Appends a stored string to a memory buffer; false when it is too long.
inline bool appendString(std::string& buffer, const std::string& text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    appendPod(buffer, static_cast<std::uint32_t>(text.size()));
    buffer.append(text);
    return true;
}

/// Reads length bytes into text, in bounded chunks; false when the stream ends early.
inline bool readChars(std::istream& in, unsigned long long length, std::string* text) {
    return readBlock<char>(in, length, *text);
}

/// Reads a stored string; false when the stream fails.
inline bool readString(std::istream& in, std::string* text) {
    std::uint32_t length = 0;
    readPod(in, &length);
    if (!in) return false;
    return readChars(in, length, text);
}

} // namespace detail
} // namespace gs
