#pragma once

#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

// Builders of expected stored bytes (little-endian, as the stored forms are)
// and the message check shared by the archive tests.
namespace gs {
namespace test {

using Bytes = std::string;

// The message of the Error that call throws, or "no exception".
template <class Error = std::exception, class Call>
std::string messageOf(Call&& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "no exception";
}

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
