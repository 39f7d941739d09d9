/*
 * Keeps one process-wide pair of hooks; each guard copies the restore hook when it is built and
 * runs that copy when destroyed.
 */
#include "common/ParallelSection.h"

namespace Murvex {

namespace {
ParallelReleaseHook g_release = nullptr;
ParallelRestoreHook g_restore = nullptr;
} // namespace

void setParallelSectionHooks(ParallelReleaseHook release, ParallelRestoreHook restore) {
    g_release = release;
    g_restore = restore;
}

ParallelSection::ParallelSection() {
    // A release without a matching restore could not be undone, so one hook alone does nothing.
    if (g_release != nullptr && g_restore != nullptr) {
        m_state = g_release();
        m_restore = g_restore;
    }
}

ParallelSection::~ParallelSection() {
    if (m_restore != nullptr) {
        m_restore(m_state);
    }
}

} // namespace Murvex
