#pragma once

#include <cstdint>
#include <sstream>
#include <string>

// Builders of expected stored bytes (little-endian, as the stored forms are)
// shared by the archive tests.
namespace gs {
namespace test {

using Bytes = std::string;

inline Bytes hex(const char* text) {
    Bytes bytes;
    std::istringstream in(text);
    unsigned value = 0;
    while (in >> std::hex >> value) bytes += static_cast<char>(value);
    return bytes;
}

template <class T>
inline Bytes pod(T value) {
    return Bytes(reinterpret_cast<const char*>(&value), sizeof(T));
}

inline Bytes u64(unsigned long long v) { return pod<std::uint64_t>(v); }
inline Bytes u32(unsigned v) { return pod<std::uint32_t>(v); }
inline Bytes text(const std::string& s) { return u32(static_cast<unsigned>(s.size())) + s; }

} // namespace test
} // namespace gs
