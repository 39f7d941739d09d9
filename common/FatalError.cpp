/*
 * Prints the message and flushes it before throwing, so the text is out even if nothing catches
 * the exception.
 */
#include "common/FatalError.h"

#include <iostream>
#include <stdexcept>

namespace Murvex {

void fatalConfigurationError(const std::string& message, bool endLine) {
    std::cout << message;
    if (endLine) {
        std::cout << '\n';
    }
    std::cout.flush();
    throw std::invalid_argument(message);
}

} // namespace Murvex
