#pragma once

#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "gs/ClassId.h"
#include "serialization/SerializationFactoryForBaseRegression.h"

// A regressor stored through the BaseRegression factory with its class id,
// and read back.
namespace storedbytes {

inline std::string storeRegressor(const Murvex::BaseRegression& regressor) {
    std::ostringstream out;
    EXPECT_TRUE(SerializationFactoryForBaseRegression::instance().write(out, regressor, true));
    return out.str();
}

inline std::unique_ptr<Murvex::BaseRegression> loadRegressor(const std::string& bytes) {
    std::istringstream in(bytes);
    const gs::ClassId id(in, 0);
    return SerializationFactoryForBaseRegression::instance().read(id, in);
}

} // namespace storedbytes
