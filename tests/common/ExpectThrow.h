#pragma once

#include <exception>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

namespace Murvex {
namespace test {

/// Succeeds when `call` throws an `Exception` (or a subclass of it) whose text
/// is exactly `message`; otherwise says what was thrown instead. Used as
/// `EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { ... }, "In ..."))`,
/// so a failure points at the calling line.
template <class Exception, class Call>
::testing::AssertionResult throwsMessage(Call&& call, const std::string& message) {
    try {
        call();
    } catch (const std::exception& thrown) {
        const auto* error = dynamic_cast<const Exception*>(&thrown);
        if (error == nullptr)
            return ::testing::AssertionFailure() << "threw " << typeid(thrown).name() << " \"" << thrown.what()
                                                 << "\", expected " << typeid(Exception).name() << " \"" << message
                                                 << "\"";
        if (message != error->what())
            return ::testing::AssertionFailure() << "message \"" << error->what() << "\", expected \"" << message
                                                 << "\"";
        return ::testing::AssertionSuccess();
    } catch (...) {
        return ::testing::AssertionFailure() << "threw a non-standard exception, expected \"" << message << "\"";
    }
    return ::testing::AssertionFailure() << "no exception, expected \"" << message << "\"";
}

} // namespace test
} // namespace Murvex
