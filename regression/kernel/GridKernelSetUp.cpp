#include "regression/kernel/GridKernelSetUp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ParallelFor.h"

namespace Murvex {

namespace {

/// Ranks per turn of the parallel pass that gives every particle its cell.
constexpr Eigen::Index kRankBlock = 1 << 15;

/// Nearest integer, halves away from zero; NaN stays NaN.
double roundHalfAway(double m) { return m > 0. ? std::floor(m + 0.5) : std::ceil(m - 0.5); }

/// A rounded count as an int: 0 when not finite or negative, capped at the int range.
int toCount(double rounded) {
    // The negated test also catches NaN, for which every ordering comparison is false; positive
    // infinity passes and is capped below, since converting an out-of-range double to int is
    // undefined.
    if (!(rounded >= 0.)) return 0;
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

/// The cells of an axis whose windows hold every particle: one cell, from
/// the lowest lower edge to the highest upper edge, that every window covers.
/// The edges of the first and last windows fall on the extreme particles,
/// where the last bit of a rotated coordinate would decide whether it counts.
GridKernelAxisCells wholeAxisCells(const Eigen::ArrayXd& mesh, const Eigen::ArrayXd& halfWidths) {
    GridKernelAxisCells cells;
    cells.bounds.resize(2);
    cells.bounds << (mesh - halfWidths).minCoeff(), (mesh + halfWidths).maxCoeff();
    cells.windowStart = Eigen::ArrayXi::Zero(mesh.size());
    cells.windowEnd = Eigen::ArrayXi::Ones(mesh.size());
    return cells;
}

} // namespace

GridKernelSizes gridKernelMeshSizes(Eigen::ArrayXXd& rotatedParticles, const Eigen::ArrayXd& singularValues,
                                    double bandwidthProportion, double gridCoefficient) {
    const int nbSingular = static_cast<int>(singularValues.size());
    const double nbSimul = static_cast<double>(rotatedParticles.rows());
    Eigen::ArrayXd realCounts(nbSingular);
    const auto fillRealCounts = [&](int nbAxes) {
        const double scale = std::pow(nbSimul * gridCoefficient / singularValues.head(nbAxes).prod(), 1. / nbAxes);
        for (int i = 0; i < nbAxes; ++i) realCounts(i) = scale * singularValues(i);
    };
    int nbAxes = nbSingular;
    fillRealCounts(nbAxes);
    // Written as "not at least 2" so that a NaN count (a zero singular value)
    // drops its axis too.
    while (nbAxes > 1 && !(roundHalfAway(realCounts(nbAxes - 1)) >= 2.)) {
        --nbAxes;
        fillRealCounts(nbAxes);
    }

    GridKernelSizes sizes;
    sizes.nbAxes = nbAxes;
    sizes.nbPoints.resize(nbSingular);
    for (int i = 0; i < nbSingular; ++i) sizes.nbPoints(i) = toCount(roundHalfAway(realCounts(i)));
    // The one axis left keeps two points even when N x gridCoefficient is tiny.
    if (sizes.nbPoints(0) < 2) sizes.nbPoints(0) = 2;
    long long nbGridPoints = 1;
    for (int i = 0; i < nbAxes; ++i) {
        nbGridPoints *= sizes.nbPoints(i);
        if (nbGridPoints > std::numeric_limits<int>::max() - 2)
            throw std::invalid_argument("In gridKernelMeshSizes: the kernel grid would have more than " +
                                        std::to_string(std::numeric_limits<int>::max() - 2) +
                                        " points (gridCoefficient " + std::to_string(gridCoefficient) + ")");
    }

    // Per-axis window fractions whose product is bandwidthProportion; an axis
    // whose fraction would exceed 1 takes every particle and the others share
    // the rest. "Not at most 1" also caps a NaN fraction.
    Eigen::ArrayXd ratios(nbAxes);
    const auto fillRatios = [&](int nbFree) {
        const double base = std::pow(singularValues.head(nbFree).prod() * bandwidthProportion, 1. / nbFree);
        for (int i = 0; i < nbFree; ++i) ratios(i) = base / singularValues(i);
    };
    fillRatios(nbAxes);
    int nbFree = nbAxes;
    while (nbFree > 0 && !(ratios(nbFree - 1) <= 1.)) {
        ratios(nbFree - 1) = 1.;
        --nbFree;
        if (nbFree == 0) break;
        fillRatios(nbFree);
    }

    const int nbParticles = static_cast<int>(rotatedParticles.rows());
    sizes.windows.resize(nbAxes);
    for (int i = 0; i < nbAxes; ++i) {
        if (std::abs(ratios(i) - 1.) < 1e-8) {
            sizes.windows(i) = nbParticles;
            continue;
        }
        const double share = std::floor(nbSimul * ratios(i));
        int window = share >= 1. ? static_cast<int>(std::min(share, nbSimul)) : 0;
        if (window % 2 == 0) ++window;
        sizes.windows(i) = std::max(1, std::min(window, nbParticles));
    }
    // Column-major with the rows kept: the first columns stay in place, no copy.
    rotatedParticles.conservativeResize(Eigen::NoChange, nbAxes);
    return sizes;
}

Eigen::ArrayXd gridKernelHalfWidths(const Eigen::Ref<const Eigen::ArrayXd>& sorted, const int& window) {
    return gridKernelHalfWidthsAt(sorted, window, Eigen::ArrayXi::LinSpaced(sorted.size(), 0,
                                                                            static_cast<int>(sorted.size()) - 1));
}

Eigen::ArrayXd gridKernelHalfWidthsAt(const Eigen::Ref<const Eigen::ArrayXd>& sorted, const int& window, const Eigen::ArrayXi& ranks) {
    const Eigen::Index n = sorted.size();
    Eigen::ArrayXd halfWidths(ranks.size());
    if (n == 0) return halfWidths;
    const double range = sorted(n - 1) - sorted(0);
    if (!(range > 0.)) {
        // A single point: a zero half-width would give empty windows and a
        // division by zero in the kernel.
        halfWidths.setOnes();
        return halfWidths;
    }
    if (window >= n) {
        halfWidths.setConstant(range);
        return halfWidths;
    }
    const Eigen::Index w = std::max(window, 1);
    Eigen::Index j = 0, k = w - 1;
    double gapBelow = range;
    double gapAbove = sorted(w) - sorted(w - 1);
    double shift = (sorted(0) + sorted(w)) / 2.;
    // The window only moves up, as far as the coordinate asks: skipping
    // ranks leaves it where visiting them would.
    for (Eigen::Index ir = 0; ir < ranks.size(); ++ir) {
        const double s = sorted(ranks(ir));
        // The window moves up as soon as the particle above it is nearer to
        // s than its lowest particle.
        while (k + 1 < n - 1 && s > shift) {
            ++j;
            ++k;
            shift = (sorted(j) + sorted(k + 1)) / 2.;
            gapBelow = sorted(j) - sorted(j - 1);
            gapAbove = sorted(k + 1) - sorted(k);
        }
        if (k + 1 == n - 1 && s > shift) {
            ++j;
            k = n - 1;
            gapBelow = sorted(j) - sorted(j - 1);
            gapAbove = range;
        }
        const double inner = std::max(sorted(k) - s, s - sorted(j));
        const double outer = std::min(sorted(k) - s + gapAbove, s - sorted(j) + gapBelow);
        halfWidths(ir) = (inner + outer) / 2.;
    }
    return halfWidths;
}

GridKernelAxisCells gridKernelCells(const Eigen::Ref<const Eigen::ArrayXd>& sorted, const Eigen::ArrayXd& mesh,
                                    const Eigen::ArrayXd& halfWidths) {
    const int n = static_cast<int>(mesh.size());
    const Eigen::Index nbParticles = sorted.size();
    const Eigen::ArrayXd lower = mesh - halfWidths;
    const Eigen::ArrayXd upper = mesh + halfWidths;
    std::vector<int> cellsAfter(2 * static_cast<std::size_t>(n), 0);
    std::vector<int> lowerNumber(n, 0), upperNumber(n, 0);
    std::vector<double> bounds;
    bounds.reserve(2 * static_cast<std::size_t>(n) + 1);

    int closed = 0;
    Eigen::Index scan = 0;
    double previous = lower(0);
    double anchor = lower(0);
    int nextLower = 1, nextUpper = 0, edge = 0;
    // Lower edges left after the last upper one are visited too, so every
    // window start is set.
    while (nextUpper < n || nextLower < n) {
        double value;
        if (nextLower < n && (nextUpper >= n || lower(nextLower) < upper(nextUpper))) {
            value = lower(nextLower);
            lowerNumber[nextLower++] = ++edge;
        } else {
            value = upper(nextUpper);
            upperNumber[nextUpper++] = ++edge;
        }
        cellsAfter[edge - 1] = closed;
        const Eigen::Index before = scan;
        // The first particle from `scan` on not below the edge (the particles are sorted).
        scan = std::lower_bound(sorted.data() + scan, sorted.data() + nbParticles, value) - sorted.data();
        if (scan != before) {
            bounds.push_back((previous + anchor) / 2.);
            ++closed;
            anchor = value;
        }
        previous = value;
    }
    bounds.push_back((previous + anchor) / 2.);
    cellsAfter[2 * static_cast<std::size_t>(n) - 1] = closed;

    GridKernelAxisCells cells;
    cells.bounds = Eigen::Map<const Eigen::ArrayXd>(bounds.data(), static_cast<Eigen::Index>(bounds.size()));
    cells.windowStart.resize(n);
    cells.windowEnd.resize(n);
    for (int t = 0; t < n; ++t) {
        cells.windowStart(t) = cellsAfter[lowerNumber[t]];
        cells.windowEnd(t) = std::max(cellsAfter[upperNumber[t]], cells.windowStart(t));
    }
    return cells;
}

void gridKernelBuildGrid(const Eigen::Ref<const Eigen::ArrayXXd>& sortedCoordinates, const Eigen::ArrayXXi& sortedIndices,
                         const Eigen::ArrayXi& nbPoints, const Eigen::ArrayXi& windows, KernelArrayVector& mesh,
                         KernelArrayVector& bandwidth, KernelArrayVector& cellBounds,
                         KernelIntArrayVector& windowStart, KernelIntArrayVector& windowEnd,
                         Eigen::ArrayXXi& cellOfParticles) {
    const Eigen::Index nbAxes = sortedCoordinates.cols();
    const Eigen::Index nbSimul = sortedCoordinates.rows();
    mesh.resize(nbAxes);
    bandwidth.resize(nbAxes);
    cellBounds.resize(nbAxes);
    windowStart.resize(nbAxes);
    windowEnd.resize(nbAxes);
    for (Eigen::Index k = 0; k < nbAxes; ++k) {
        const Eigen::Ref<const Eigen::ArrayXd> sorted = sortedCoordinates.col(k);
        const int n = nbPoints(k);
        Eigen::ArrayXi ranks(n);
        for (int t = 0; t < n; ++t)
            ranks(t) = static_cast<int>(std::floor(static_cast<double>(nbSimul - 1) * t / (n - 1) + 0.5));
        auto axisMesh = std::make_shared<Eigen::ArrayXd>(n);
        for (int t = 0; t < n; ++t) (*axisMesh)(t) = sorted(ranks(t));
        auto axisBandwidth =
            std::make_shared<Eigen::ArrayXd>(gridKernelHalfWidthsAt(sorted, windows(k), ranks));
        // A window of N particles is capped: it takes the whole axis.
        GridKernelAxisCells cells = windows(k) >= nbSimul ? wholeAxisCells(*axisMesh, *axisBandwidth)
                                                          : gridKernelCells(sorted, *axisMesh, *axisBandwidth);
        // The counter only moves forward: one linear pass in rank order, cut
        // into blocks of ranks. As the coordinates do not decrease, moving
        // the counter straight to a block's first coordinate stops where the
        // pass through every rank before would: the blocks start there.
        const Eigen::Index nbBounds = cells.bounds.size();
        const auto advance = [&](int cell, double x) {
            while (cell + 1 < nbBounds && x > cells.bounds(cell + 1)) ++cell;
            return cell;
        };
        const Eigen::Index nbBlocks = (nbSimul + kRankBlock - 1) / kRankBlock;
        std::vector<int> firstCell(static_cast<std::size_t>(nbBlocks));
        int cell = 0;
        for (Eigen::Index block = 0; block < nbBlocks; ++block) {
            cell = advance(cell, sorted(block * kRankBlock));
            firstCell[block] = cell;
        }
        parallelFor(nbBlocks, 0, [&](int, Eigen::Index block) {
            const Eigen::Index first = block * kRankBlock;
            const Eigen::Index last = std::min(nbSimul, first + kRankBlock);
            int cell = firstCell[block];
            for (Eigen::Index r = first; r < last; ++r) {
                cell = advance(cell, sorted(r));
                cellOfParticles(sortedIndices(r, k), k) = std::min(cell, static_cast<int>(nbBounds) - 2);
            }
        });
        mesh[k] = axisMesh;
        bandwidth[k] = axisBandwidth;
        cellBounds[k] = std::make_shared<Eigen::ArrayXd>(std::move(cells.bounds));
        windowStart[k] = std::make_shared<Eigen::ArrayXi>(std::move(cells.windowStart));
        windowEnd[k] = std::make_shared<Eigen::ArrayXi>(std::move(cells.windowEnd));
    }
}

} // namespace Murvex
