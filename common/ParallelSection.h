#pragma once

namespace Murvex {

/// Hooks run around every parallel loop of the library. A Python module
/// installs them so that a loop entered from Python releases the interpreter
/// lock while it runs; pure C++ code installs nothing and the guard is free.
/// `release` returns an opaque state (null when there was nothing to release);
/// `restore` receives that state back when the loop is over.
using ParallelReleaseHook = void* (*)();
using ParallelRestoreHook = void (*)(void*);

/// Installs the hooks (both null to remove them). Not thread-safe: call it once,
/// at module initialisation, before any parallel loop runs.
void setParallelSectionHooks(ParallelReleaseHook release, ParallelRestoreHook restore);

/// Scoped guard placed around a parallel loop: runs the release hook on entry
/// and the restore hook on exit, also when the loop's rethrown exception leaves
/// the scope.
class ParallelSection {
public:
    ParallelSection();
    ~ParallelSection();
    ParallelSection(const ParallelSection&) = delete;
    ParallelSection& operator=(const ParallelSection&) = delete;

private:
    void* m_state = nullptr;
    ParallelRestoreHook m_restore = nullptr;
};

} // namespace Murvex
