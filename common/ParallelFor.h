#pragma once

#include <omp.h>

#include <utility>

#include "common/OmpExceptionHolder.h"
#include "common/ParallelSection.h"

namespace Murvex {

/// The library's one parallel loop: body(iThread, i) for i = 0 .. nb - 1 under
/// a static schedule, inside a `ParallelSection`. Each thread first runs
/// prepare(iThread) once (its scratch, its iterator); a thread whose prepare
/// threw runs no turn. Whatever a call throws is rethrown after the loop (a
/// later exception replaces an earlier one). nbThreads <= 0 asks for the
/// runtime's default; iThread is below that count, so per-thread accumulators
/// sized `teamSize(nbThreads)` and summed in thread order after the call give
/// the same numbers on every run with the same count.
inline int teamSize(int nbThreads = 0) { return nbThreads > 0 ? nbThreads : omp_get_max_threads(); }

template <class Index, class Prepare, class Body>
void parallelFor(Index nb, int nbThreads, Prepare&& prepare, Body&& body) {
    OmpExceptionHolder failure;
    {
        ParallelSection section;
        const int team = teamSize(nbThreads);
#pragma omp parallel num_threads(team)
        {
            const int it = omp_get_thread_num();
            bool ready = false;
            failure.run([&] {
                prepare(it);
                ready = true;
            });
#pragma omp for schedule(static)
            for (Index i = 0; i < nb; ++i) {
                if (ready)
                    failure.run([&] { body(it, i); });
            }
        }
    }
    failure.rethrow();
}

/// The same loop without per-thread preparation.
template <class Index, class Body>
void parallelFor(Index nb, int nbThreads, Body&& body) {
    parallelFor(nb, nbThreads, [](int) {}, std::forward<Body>(body));
}

} // namespace Murvex
