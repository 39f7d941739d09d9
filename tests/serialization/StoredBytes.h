/*
 * Builds byte strings piece by piece so that tests can state a stored layout explicitly and
 * compare it with real output. The item builders put a type record first, then the sizes, then the
 * raw values.
 */
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gs/TestBytes.h"

// Builders of expected stored bytes, on top of those of the archive tests.
namespace storedbytes {

using gs::test::pod;

inline std::string record(const std::string& idText) { return gs::test::text(idText); }

// Writes the values alone, with no count, so the caller must put the size in front.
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

// Dimensions are two 32-bit integers, rows then a fixed 1 for the column: three values give 3, 1
// and then the three doubles.
inline std::string doubleArrayItem(const std::vector<double>& values) {
    return record("Eigen::Array<double(0),-1(0),1(0)>(1)") + pod(static_cast<std::int32_t>(values.size())) +
           pod(std::int32_t(1)) + doubles(values);
}

// Unlike the array dimensions above, the vector length is a 64-bit unsigned count, although the
// elements are 32-bit.
inline std::string intVectorItem(const std::vector<std::int32_t>& values) {
    return record("std::vector<int(0)>(0)") + pod(static_cast<std::uint64_t>(values.size())) + ints(values);
}

} // namespace storedbytes
