#pragma once

#include <exception>
#include <mutex>
#include <utility>

namespace Murvex {

/// Carries an exception out of an OpenMP parallel loop.
/// Every turn of the loop runs through `run`; an exception of any type is kept
/// under a mutex, a later one replacing an earlier one. After the loop the
/// calling thread calls `rethrow`. No exception ever leaves a parallel region.
class OmpExceptionHolder {
public:
    OmpExceptionHolder() = default;
    OmpExceptionHolder(const OmpExceptionHolder&) = delete;
    OmpExceptionHolder& operator=(const OmpExceptionHolder&) = delete;
    ~OmpExceptionHolder() { m_exception = nullptr; }

    /// Runs one turn of the loop; whatever it throws is captured.
    template <typename Turn>
    void run(Turn&& turn) noexcept {
        try {
            turn();
        } catch (...) {
            captureException();
        }
    }

    /// Stores the exception being handled, replacing any stored before.
    void captureException() noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exception = std::current_exception();
    }

    /// Empties the holder and rethrows the stored exception, if any.
    void rethrow() {
        if (m_exception) {
            std::exception_ptr kept;
            std::swap(kept, m_exception);
            std::rethrow_exception(kept);
        }
    }

private:
    std::exception_ptr m_exception;
    std::mutex m_mutex;
};

} // namespace Murvex
