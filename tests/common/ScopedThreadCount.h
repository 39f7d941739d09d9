#pragma once

#include <omp.h>

namespace Murvex {
namespace test {

/// Sets the OpenMP thread count for its lifetime and restores the previous
/// count when it ends, an exception or a failed assertion included.
class ScopedThreadCount {
public:
    explicit ScopedThreadCount(int nbThreads) : m_previous(omp_get_max_threads()) { omp_set_num_threads(nbThreads); }
    ~ScopedThreadCount() { omp_set_num_threads(m_previous); }
    ScopedThreadCount(const ScopedThreadCount&) = delete;
    ScopedThreadCount& operator=(const ScopedThreadCount&) = delete;

private:
    int m_previous;
};

/// Sets the number of nested active parallel levels for its lifetime.
class ScopedActiveLevels {
public:
    explicit ScopedActiveLevels(int nbLevels) : m_previous(omp_get_max_active_levels()) {
        omp_set_max_active_levels(nbLevels);
    }
    ~ScopedActiveLevels() { omp_set_max_active_levels(m_previous); }
    ScopedActiveLevels(const ScopedActiveLevels&) = delete;
    ScopedActiveLevels& operator=(const ScopedActiveLevels&) = delete;

private:
    int m_previous;
};

/// Runs `call` with `nbThreads` OpenMP threads and returns what it returns.
template <class Call>
auto withThreads(int nbThreads, Call&& call) -> decltype(call()) {
    const ScopedThreadCount threads(nbThreads);
    return call();
}

} // namespace test
} // namespace Murvex
