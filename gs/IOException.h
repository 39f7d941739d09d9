#pragma once

#include <exception>
#include <string>

namespace gs {

/// Root of the input and output errors of the archive library.
/// The message is kept in the object; `what()` returns it.
class IOException : public std::exception {
public:
    explicit IOException(const std::string& message) : m_message(message) {}
    ~IOException() override = default;

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

/// A stream read failed or ended early.
struct IOReadFailure : public IOException {
    explicit IOReadFailure(const std::string& message) : IOException(message) {}
};

/// A stream write failed.
struct IOWriteFailure : public IOException {
    explicit IOWriteFailure(const std::string& message) : IOException(message) {}
};

/// The data read are malformed.
struct IOInvalidData : public IOException {
    explicit IOInvalidData(const std::string& message) : IOException(message) {}
};

/// An archive file could not be opened; `place` names the function that tried.
class IOOpeningFailure : public IOException {
public:
    IOOpeningFailure(const std::string& place, const std::string& fileName)
        : IOException("In " + place + ": failed to open file \"" + fileName + "\"") {}
};

} // namespace gs
