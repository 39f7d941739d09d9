/*
 * Turns grids and spectral interpolators into byte strings and back for tests, using the factory
 * singletons. The store functions write the class id ahead of the data, and the load functions
 * must therefore read the id before asking the factory for the object.
 */
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "gs/ClassId.h"
#include "serialization/SerializationFactoryForInterpolatorSpectral.h"
#include "serialization/SerializationFactoryForSpaceGrid.h"

// A grid or a spectral interpolator stored through its factory with its class
// id, and read back.
namespace storedbytes {

inline std::string storeGrid(const Murvex::SpaceGrid& grid) {
    std::ostringstream out;
    // A refused write marks the running test as failed but still returns the bytes written so far.
    EXPECT_TRUE(SerializationFactoryForSpaceGrid::instance().write(out, grid, true));
    return out.str();
}

inline std::unique_ptr<Murvex::SpaceGrid> loadGrid(const std::string& bytes) {
    std::istringstream in(bytes);
    const gs::ClassId id(in, 0);
    return SerializationFactoryForSpaceGrid::instance().read(id, in);
}

inline std::string storeInterpolator(const Murvex::InterpolatorSpectral& interpolator) {
    std::ostringstream out;
    EXPECT_TRUE(SerializationFactoryForInterpolatorSpectral::instance().write(out, interpolator, true));
    return out.str();
}

// The result has no grid attached by this function; callers set one before evaluating.
inline std::unique_ptr<Murvex::InterpolatorSpectral> loadInterpolator(const std::string& bytes) {
    std::istringstream in(bytes);
    const gs::ClassId id(in, 0);
    return SerializationFactoryForInterpolatorSpectral::instance().read(id, in);
}

} // namespace storedbytes
