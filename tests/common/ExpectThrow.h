#pragma once

#include <exception>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

namespace Murvex {
namespace test {
namespace detail {

/// Succeeds when `call` throws an `Exception` (or a subclass of it) whose text
/// passes `accepts`; otherwise says what was thrown instead.
template <class Exception, class Call, class Accepts>
::testing::AssertionResult throwsWhere(Call&& call, Accepts&& accepts, const char* expectation,
                                       const std::string& text) {
    try {
        call();
    } catch (const std::exception& thrown) {
        const std::string message = thrown.what();
        if (dynamic_cast<const Exception*>(&thrown) == nullptr)
            return ::testing::AssertionFailure() << "threw " << typeid(thrown).name() << " \"" << message
                                                 << "\", expected " << typeid(Exception).name() << " "
                                                 << expectation << " \"" << text << "\"";
        if (!accepts(message))
            return ::testing::AssertionFailure() << "message \"" << message << "\", expected " << expectation
                                                 << " \"" << text << "\"";
        return ::testing::AssertionSuccess();
    } catch (...) {
        return ::testing::AssertionFailure() << "threw a non-standard exception, expected " << expectation << " \""
                                             << text << "\"";
    }
    return ::testing::AssertionFailure() << "no exception, expected " << expectation << " \"" << text << "\"";
}

} // namespace detail

/// Succeeds when `call` throws an `Exception` (or a subclass of it) whose text
/// is exactly `message`; otherwise says what was thrown instead. Used as
/// `EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { ... }, "In ..."))`,
/// so a failure points at the calling line.
template <class Exception, class Call>
::testing::AssertionResult throwsMessage(Call&& call, const std::string& message) {
    return detail::throwsWhere<Exception>(
        call, [&](const std::string& text) { return text == message; }, "the message", message);
}

/// As throwsMessage, for a message of which only the beginning is fixed.
template <class Exception, class Call>
::testing::AssertionResult throwsMessageStartingWith(Call&& call, const std::string& prefix) {
    return detail::throwsWhere<Exception>(
        call, [&](const std::string& text) { return text.compare(0, prefix.size(), prefix) == 0; },
        "a message starting with", prefix);
}

} // namespace test
} // namespace Murvex
