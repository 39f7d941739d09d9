#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// Builders of expected stored bytes (little-endian, as the stored forms are).
namespace storedbytes {

template <class T>
std::string pod(T value) {
    std::string bytes(sizeof(T), '\0');
    std::memcpy(&bytes[0], &value, sizeof(T));
    return bytes;
}

inline std::string record(const std::string& idText) {
    return pod(static_cast<std::uint32_t>(idText.size())) + idText;
}

inline std::string doubles(const std::vector<double>& values) {
    std::string bytes;
    for (double v : values) bytes += pod(v);
    return bytes;
}

inline std::string ints(const std::vector<std::int32_t>& values) {
    std::string bytes;
    for (std::int32_t v : values) bytes += pod(v);
    return bytes;
}

inline std::string doubleArrayItem(const std::vector<double>& values) {
    return record("Eigen::Array<double(0),-1(0),1(0)>(1)") + pod(static_cast<std::int32_t>(values.size())) +
           pod(std::int32_t(1)) + doubles(values);
}

inline std::string intVectorItem(const std::vector<std::int32_t>& values) {
    return record("std::vector<int(0)>(0)") + pod(static_cast<std::uint64_t>(values.size())) + ints(values);
}

} // namespace storedbytes
