/*
 * Fits particle values on a kernel grid and reads such fits back at the particles or at a single
 * point. Values are centred and scaled before the fit, the readers work in those normalised units,
 * and the outer functions multiply by the deviation and add the mean last. Readings all end in
 * `cornerAverage`, which takes its grid values through a small functor, so stored, interpolated
 * and computed coefficients share one formula. Only the search for the grid interval differs: a
 * sweep in rank order for all particles, a bisection for one point. `dispatchDimension` turns the
 * run-time dimension into the template argument these helpers need.
 */
#include "regression/kernel/GridKernelQueries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "common/FatalError.h"
#include "regression/kernel/GridKernelSummation.h"

namespace Murvex {

namespace {

/// Deviations at or below 1000 x 2^-52 are taken as zero: the values are only centred.
constexpr double kZeroDeviation = 2.220446049250313e-13;

/// Grid values at or beyond this size are empty-window placeholders (1e30),
/// also after a linear interpolation of them between stock points.
constexpr double kEmptyThreshold = 1e29;

// The negated comparison also makes a NaN count as empty, which `value >= kEmptyThreshold` would
// let through into the averages.
bool isEmptyGridValue(double value) { return !(std::abs(value) < kEmptyThreshold); }

/// The searched form of a coordinate: a coordinate on a grid point up to its
/// last bits falls into the interval that ends there.
double searched(double x) { return x - std::abs(x) * 1000. * std::numeric_limits<double>::epsilon(); }

/// Runs `call` with the dimension as a compile-time constant.
template <class Call>
decltype(auto) dispatchDimension(Eigen::Index nbAxes, Call&& call) {
    // The number travels in the type of the argument: callers read it back as decltype(dim)::value
    // and size stack arrays with it. The six branches are all compiled, and since decltype(auto)
    // deduces a single type, `call` must return the same type for each dimension.
    switch (nbAxes) {
    case 1: return call(std::integral_constant<int, 1>{});
    case 2: return call(std::integral_constant<int, 2>{});
    case 3: return call(std::integral_constant<int, 3>{});
    case 4: return call(std::integral_constant<int, 4>{});
    case 5: return call(std::integral_constant<int, 5>{});
    case 6: return call(std::integral_constant<int, 6>{});
    default: fatalConfigurationError(" ERROR : DIM BELOW 7", true);
    }
}

/// Mean R and deviation S of the values, and the values normalised by them.
struct NormalisedValues {
    double mean = 0.;
    double deviation = 0.;
    Eigen::ArrayXd values;
};

// Uses the deviation over N, not N - 1: the values 1 and 3 give mean 2, deviation 1 and normalised
// values -1 and 1.
NormalisedValues normalise(const Eigen::ArrayXd& values) {
    NormalisedValues result;
    const double nbValues = static_cast<double>(values.size());
    result.mean = values.sum() / nbValues;
    result.values = values - result.mean;
    result.deviation = std::sqrt(result.values.square().sum() / nbValues);
    // Nearly constant values skip the division, which would blow rounding noise up to size one.
    // The tiny deviation is still returned as it is, so multiplying by it later leaves practically
    // the mean.
    if (result.deviation > kZeroDeviation) result.values /= result.deviation;
    return result;
}

// Expects values that are already normalised and returns the grid values alone, in the same units.
// The mean and deviation stay with the caller, which must apply them after reading the grid.
Eigen::ArrayXd fitOnGrid(const Eigen::ArrayXXd& rotatedParticles, const Eigen::ArrayXd& values,
                         const KernelArrayVector& mesh, const KernelArrayVector& bandwidth,
                         const KernelArrayVector& cellBounds, const Eigen::ArrayXXi& cellOfParticles,
                         const KernelIntArrayVector& windowStart, const KernelIntArrayVector& windowEnd,
                         const double& diagonal, const std::vector<double>* matrixCellSums) {
    return dispatchDimension(rotatedParticles.cols(), [&](auto dim) {
        return gridKernelRegressionDim<decltype(dim)::value>(rotatedParticles, values, mesh, bandwidth, cellBounds,
                                                             cellOfParticles, windowStart, windowEnd, diagonal,
                                                             matrixCellSums);
    });
}

/// Grid value at a flat index: from a coefficient vector.
struct StoredGridValues {
    // Borrowed pointer: the array must outlive the functor. It may point to a whole coefficient
    // vector, since the mean and deviation lie behind the grid values and grid indices do not
    // reach them.
    const double* values;
    double operator()(Eigen::Index index) const { return values[index]; }
};

/// Grid value at a flat index: from an interpolator at the stock point.
struct InterpolatedGridValues {
    // Both members are references, so the functor is meant to live no longer than the call it is
    // built for. Nothing is cached: each index asked for runs one `apply`.
    const InterpolatorSpectralVector& interpolators;
    const Eigen::ArrayXd& stockPoint;
    double operator()(Eigen::Index index) const { return interpolators[index]->apply(stockPoint); }
};

/// Grid value at a flat index: computed on demand by the caller.
struct ComputedGridValues {
    // A plain function pointer with an opaque context lets the caller supply coefficients without
    // a std::function or a filled array. The context is passed on untouched and must stay valid
    // during the query.
    double (*coefficient)(const void*, Eigen::Index);
    const void* context;
    double operator()(Eigen::Index index) const { return coefficient(context, index); }
};

/// Nearest non-empty grid value to the point (clamped to the grid), 0 (the
/// mean) when every window is empty.
template <int Dim, class GridValues>
double nearestNonEmpty(const double* clamped, const KernelArrayVector& mesh, const int* nbPoints,
                       const GridValues& gridValues) {
    Eigen::Index nbGridPoints = 1;
    for (int k = 0; k < Dim; ++k) nbGridPoints *= nbPoints[k];
    double best = std::numeric_limits<double>::infinity();
    double value = 0.;
    for (Eigen::Index index = 0; index < nbGridPoints; ++index) {
        // Splits the flat index into axis positions, last axis first because it varies fastest.
        // With 2 x 3 points, index 5 gives 5 % 3 = 2 on axis 1, then 5 / 3 = 1 on axis 0.
        Eigen::Index rest = index;
        double distance = 0.;
        for (int k = Dim - 1; k >= 0; --k) {
            // Distances are in the units of the rotated coordinates, not divided by cell widths as
            // the corner weights are.
            const double gap = (*mesh[k])(rest % nbPoints[k]) - clamped[k];
            rest /= nbPoints[k];
            distance += gap * gap;
        }
        // The distance is tested first because reading a grid value may cost an interpolation. An
        // empty candidate leaves `best` alone, so farther points can still win; on equal distances
        // the lowest flat index is kept.
        if (distance < best) {
            const double candidate = gridValues(index);
            if (!isEmptyGridValue(candidate)) {
                best = distance;
                value = candidate;
            }
        }
    }
    return value;
}

// Builds two end weights per axis, adds them up for each of the 2^Dim corners and divides by the
// weight of the corners used. Each interval must lie in 0 to nbPoints[k] - 2, because the axis is
// read at c and c + 1; this is not checked here.
template <int Dim, class GridValues>
double cornerAverage(const double* point, const KernelArrayVector& mesh, const int* nbPoints, const int* intervals,
                     const GridValues& gridValues) {
    double weight[Dim][2];
    double clamped[Dim];
    Eigen::Index base = 0;
    Eigen::Index stride[Dim];
    Eigen::Index step = 1;
    // Row-major strides, built from the fastest axis back: 4 x 5 x 6 points give strides 30, 6 and
    // 1.
    for (int k = Dim - 1; k >= 0; --k) {
        stride[k] = step;
        step *= nbPoints[k];
    }
    for (int k = 0; k < Dim; ++k) {
        const Eigen::ArrayXd& axis = *mesh[k];
        const int c = intervals[k];
        // Clamping keeps every weight in [0, 1]: values stay bounded beyond the grid.
        const double x = std::min(std::max(point[k], axis(0)), axis(nbPoints[k] - 1));
        // Kept for the fallback, which measures its distances from the clamped point.
        clamped[k] = x;
        const double width = axis(c + 1) - axis(c);
        if (width > 0.) {
            // In the cell from 2 to 4, x = 2.5 gives lower = -0.25 and upper = 0.75, hence weights
            // 0.9375 and 0.4375. They do not add up to 1, which is why the sum is divided by the
            // total weight at the end.
            const double lower = (axis(c) - x) / width;
            const double upper = (axis(c + 1) - x) / width;
            weight[k][0] = 1. - lower * lower;
            weight[k][1] = 1. - upper * upper;
        } else {
            // Repeated grid coordinates: both ends are the same point.
            weight[k][0] = 1.;
            weight[k][1] = 1.;
        }
        // Adds up to the flat index of the corner at the lower end of every axis; the other
        // corners are reached from it by strides.
        base += c * stride[k];
    }
    double weighted = 0.;
    double totalWeight = 0.;
    // Bit k of `corner` picks the upper end on axis k. With Dim = 2, corner 2 is the lower end of
    // axis 0 and the upper end of axis 1: weight[0][0] + weight[1][1] at index base + stride[1].
    for (int corner = 0; corner < (1 << Dim); ++corner) {
        double cornerWeight = 0.;
        Eigen::Index index = base;
        for (int k = 0; k < Dim; ++k) {
            const int bit = (corner >> k) & 1;
            cornerWeight += weight[k][bit];
            index += bit * stride[k];
        }
        const double value = gridValues(index);
        // Leaves both sums untouched, so the remaining corners are averaged among themselves
        // instead of being pulled towards the placeholder.
        if (isEmptyGridValue(value)) continue;
        weighted += cornerWeight * value;
        totalWeight += cornerWeight;
    }
    // The total can be zero although a corner holds a value: in one dimension, a point on an empty
    // upper end gives the lower end the weight 0. The fallback then still finds that lower value.
    if (totalWeight > 0.) return weighted / totalWeight;
    return nearestNonEmpty<Dim>(clamped, mesh, nbPoints, gridValues);
}

/// Grid interval of each coordinate of a point, by bisection.
template <int Dim>
void locatePoint(const double* point, const KernelArrayVector& mesh, int* nbPoints, int* intervals) {
    for (int k = 0; k < Dim; ++k) {
        const Eigen::ArrayXd& axis = *mesh[k];
        const int n = static_cast<int>(axis.size());
        nbPoints[k] = n;
        // Only the search uses the shifted coordinate; the weights are computed from the original
        // one.
        const double x = searched(point[k]);
        // Points outside the grid get the last or first interval, so c + 1 stays a valid index.
        // This needs at least two points on each axis.
        if (x > axis(n - 1)) {
            intervals[k] = n - 2;
        } else if (x < axis(1)) {
            intervals[k] = 0;
        } else {
            // For a finite x, axis(upper + 1) is never below x, so `upper` is the answer once the
            // two meet or are neighbours. With axis 0, 1, 2, 3, 4 and x = 2.5, upper starts at 3;
            // middle 1 raises lower to 1, middle 2 lowers upper to 2, and interval 2 runs from 2
            // to 3.
            int lower = 0, upper = n - 2;
            while (lower + 1 < upper) {
                const int middle = (lower + upper) / 2;
                if (x > axis(middle + 1))
                    lower = middle;
                else
                    upper = middle;
            }
            intervals[k] = upper;
        }
    }
}

} // namespace

// Entry for callers that already know the intervals, such as the particle sweep below. They must
// belong to the same mesh and point, as no search corrects them.
template <int Dim>
double gridCellValueDim(const double* point, const double* gridValues, const KernelArrayVector& mesh,
                        const int* nbPoints, const int* intervals) {
    return cornerAverage<Dim>(point, mesh, nbPoints, intervals, StoredGridValues{gridValues});
}

template <int Dim>
double gridKernelValueDim(const double* point, const double* gridValues, const KernelArrayVector& mesh) {
    int nbPoints[Dim], intervals[Dim];
    locatePoint<Dim>(point, mesh, nbPoints, intervals);
    return gridCellValueDim<Dim>(point, gridValues, mesh, nbPoints, intervals);
}

// `interpolators` must hold one entry per grid point in the grid's flat order. Usually 2^Dim of
// them are evaluated; the fallback for empty corners may evaluate more.
template <int Dim>
double gridKernelAValueDim(const double* point, const KernelArrayVector& mesh, const Eigen::ArrayXd& stockPoint,
                           const InterpolatorSpectralVector& interpolators) {
    int nbPoints[Dim], intervals[Dim];
    locatePoint<Dim>(point, mesh, nbPoints, intervals);
    return cornerAverage<Dim>(point, mesh, nbPoints, intervals, InterpolatedGridValues{interpolators, stockPoint});
}

// Finds all intervals axis by axis first, then evaluates the particles in simulation order. The
// sweep costs about one step per particle and grid point on each axis, where a bisection per
// particle would repeat the search.
template <int Dim>
Eigen::ArrayXd locateParticlesDim(const Eigen::ArrayXXd& rotatedParticles, const double* gridValues,
                                  const KernelArrayVector& mesh, const Eigen::ArrayXXi& sortedIndices) {
    const Eigen::Index nbSimul = rotatedParticles.rows();
    std::vector<int> intervals(static_cast<std::size_t>(nbSimul) * Dim);
    int nbPoints[Dim];
    for (int k = 0; k < Dim; ++k) {
        const Eigen::ArrayXd& axis = *mesh[k];
        const int n = static_cast<int>(axis.size());
        nbPoints[k] = n;
        // Restarts on each axis and then only moves up. Column k of `sortedIndices` must therefore
        // list the particles by rising coordinate on axis k; otherwise a particle could be left in
        // an interval above its own.
        int c = 0;
        for (Eigen::Index r = 0; r < nbSimul; ++r) {
            const int is = sortedIndices(r, k);
            const double x = searched(rotatedParticles(is, k));
            while (c + 2 < n && x > axis(c + 1)) ++c;
            // Stored by particle, not by rank, with its Dim intervals side by side, so that the
            // evaluation loop can pass a pointer to them.
            intervals[static_cast<std::size_t>(is) * Dim + k] = c;
        }
    }
    Eigen::ArrayXd result(nbSimul);
    double point[Dim];
    for (Eigen::Index is = 0; is < nbSimul; ++is) {
        for (int k = 0; k < Dim; ++k) point[k] = rotatedParticles(is, k);
        result(is) = gridCellValueDim<Dim>(point, gridValues, mesh, nbPoints, intervals.data() + static_cast<std::size_t>(is) * Dim);
    }
    return result;
}

// The sums take no regression values as input, so one result can serve several regressions on the
// same particles and cells.
std::vector<double> gridKernelMatrixCellSums(const Eigen::ArrayXXd& rotatedParticles,
                                             const KernelArrayVector& cellBounds,
                                             const Eigen::ArrayXXi& cellOfParticles) {
    const Eigen::Index nbAxes = rotatedParticles.cols();
    // Tested before the dispatch, which would raise an error for such a dimension instead of
    // returning.
    if (nbAxes < 1 || nbAxes > 6) return std::vector<double>();
    return dispatchDimension(nbAxes, [&](auto dim) {
        return gridKernelMatrixCellSumsDim<decltype(dim)::value>(rotatedParticles, cellBounds, cellOfParticles);
    });
}

Eigen::ArrayXd gridKernelRegressionOnGrid(const Eigen::ArrayXXd& rotatedParticles, const Eigen::ArrayXd& values,
                                          const KernelArrayVector& mesh, const KernelArrayVector& bandwidth,
                                          const KernelArrayVector& cellBounds, const Eigen::ArrayXXi& cellOfParticles,
                                          const KernelIntArrayVector& windowStart,
                                          const KernelIntArrayVector& windowEnd, const double& diagonal,
                                          const std::vector<double>* matrixCellSums) {
    const NormalisedValues normalised = normalise(values);
    const Eigen::ArrayXd gridValues = fitOnGrid(rotatedParticles, normalised.values, mesh, bandwidth, cellBounds,
                                                cellOfParticles, windowStart, windowEnd, diagonal, matrixCellSums);
    // For a 4 x 5 grid the vector has 22 entries: grid values at 0 to 19, the mean at 20 and the
    // deviation at 21. The reading functions below rely on this order, so a change here must be
    // made there too.
    Eigen::ArrayXd coefficients(gridValues.size() + 2);
    coefficients.head(gridValues.size()) = gridValues;
    coefficients(gridValues.size()) = normalised.mean;
    coefficients(gridValues.size() + 1) = normalised.deviation;
    return coefficients;
}

Eigen::ArrayXd gridKernelRegressionAtParticles(const Eigen::ArrayXXd& rotatedParticles, const Eigen::ArrayXd& values,
                                               const KernelArrayVector& mesh, const KernelArrayVector& bandwidth,
                                               const KernelArrayVector& cellBounds,
                                               const Eigen::ArrayXXi& cellOfParticles,
                                               const KernelIntArrayVector& windowStart,
                                               const KernelIntArrayVector& windowEnd,
                                               const Eigen::ArrayXXi& sortedIndices, const double& diagonal,
                                               const std::vector<double>* matrixCellSums) {
    const NormalisedValues normalised = normalise(values);
    const Eigen::ArrayXd gridValues = fitOnGrid(rotatedParticles, normalised.values, mesh, bandwidth, cellBounds,
                                                cellOfParticles, windowStart, windowEnd, diagonal, matrixCellSums);
    // The explicit return type makes Eigen evaluate the sum inside the lambda. A deduced type
    // would be a lazy expression still referring to the temporary array from `locateParticlesDim`,
    // which is gone after the return.
    return dispatchDimension(rotatedParticles.cols(), [&](auto dim) -> Eigen::ArrayXd {
        return normalised.deviation *
                   locateParticlesDim<decltype(dim)::value>(rotatedParticles, gridValues.data(), mesh, sortedIndices) +
               normalised.mean;
    });
}

Eigen::ArrayXd gridKernelReconstruction(const Eigen::ArrayXXd& rotatedParticles, const Eigen::ArrayXd& coefficients,
                                        const KernelArrayVector& mesh, const Eigen::ArrayXXi& sortedIndices) {
    const Eigen::Index nbCoefficients = coefficients.size();
    // The last two entries are found from the size alone, so the vector must carry nothing after
    // the deviation.
    const double mean = coefficients(nbCoefficients - 2);
    const double deviation = coefficients(nbCoefficients - 1);
    return dispatchDimension(rotatedParticles.cols(), [&](auto dim) -> Eigen::ArrayXd {
        return deviation *
                   locateParticlesDim<decltype(dim)::value>(rotatedParticles, coefficients.data(), mesh,
                                                            sortedIndices) +
               mean;
    });
}

double gridKernelValue(const Eigen::ArrayXd& rotatedPoint, const Eigen::ArrayXd& coefficients,
                       const KernelArrayVector& mesh) {
    const Eigen::Index nbCoefficients = coefficients.size();
    const double mean = coefficients(nbCoefficients - 2);
    const double deviation = coefficients(nbCoefficients - 1);
    return dispatchDimension(rotatedPoint.size(), [&](auto dim) {
        return deviation * gridKernelValueDim<decltype(dim)::value>(rotatedPoint.data(), coefficients.data(), mesh) +
               mean;
    });
}

double gridKernelValueOf(const double* rotatedPoint, const KernelArrayVector& mesh,
                         double (*coefficient)(const void* context, Eigen::Index k), const void* context) {
    // There is no vector whose size could be asked, so the positions of the mean and deviation
    // follow from the mesh. The mesh must then hold exactly the axes of the grid, and its length
    // also sets the dimension.
    Eigen::Index nbGridPoints = 1;
    for (const auto& axis : mesh) nbGridPoints *= axis->size();
    const double mean = coefficient(context, nbGridPoints);
    const double deviation = coefficient(context, nbGridPoints + 1);
    const ComputedGridValues gridValues{coefficient, context};
    return dispatchDimension(static_cast<Eigen::Index>(mesh.size()), [&](auto dim) {
        constexpr int Dim = decltype(dim)::value;
        int nbPoints[Dim], intervals[Dim];
        locatePoint<Dim>(rotatedPoint, mesh, nbPoints, intervals);
        // When no corner of the cell has weight, the fallback can ask the callback for grid values
        // far from the cell, so it must answer for every grid index.
        return deviation * cornerAverage<Dim>(rotatedPoint, mesh, nbPoints, intervals, gridValues) + mean;
    });
}

double gridKernelAValue(const Eigen::ArrayXd& rotatedPoint, const KernelArrayVector& mesh,
                        const Eigen::ArrayXd& stockPoint, const InterpolatorSpectralVector& interpolators) {
    const std::size_t nbInterpolators = interpolators.size();
    // Mean and deviation are interpolated at the stock point on their own and combined with the
    // corner average afterwards, so they must be the last two interpolators, in this order.
    const double mean = interpolators[nbInterpolators - 2]->apply(stockPoint);
    const double deviation = interpolators[nbInterpolators - 1]->apply(stockPoint);
    return dispatchDimension(rotatedPoint.size(), [&](auto dim) {
        return deviation * gridKernelAValueDim<decltype(dim)::value>(rotatedPoint.data(), mesh, stockPoint,
                                                                     interpolators) +
               mean;
    });
}

// The templates are only declared in the header and defined here, so other translation units link
// against these explicit instantiations.
#define MURVEX_GRID_KERNEL_QUERIES_INSTANTIATE(DIM)                                                                  \
    template Eigen::ArrayXd locateParticlesDim<DIM>(const Eigen::ArrayXXd&, const double*, const KernelArrayVector&, \
                                                    const Eigen::ArrayXXi&);                                         \
    template double gridKernelValueDim<DIM>(const double*, const double*, const KernelArrayVector&);                \
    template double gridCellValueDim<DIM>(const double*, const double*, const KernelArrayVector&, const int*,       \
                                          const int*);                                                               \
    template double gridKernelAValueDim<DIM>(const double*, const KernelArrayVector&, const Eigen::ArrayXd&,        \
                                             const InterpolatorSpectralVector&);
// The list matches the cases of `dispatchDimension`; a further dimension needs an entry in both.
MURVEX_GRID_KERNEL_QUERIES_INSTANTIATE(1)
MURVEX_GRID_KERNEL_QUERIES_INSTANTIATE(2)
MURVEX_GRID_KERNEL_QUERIES_INSTANTIATE(3)
MURVEX_GRID_KERNEL_QUERIES_INSTANTIATE(4)
MURVEX_GRID_KERNEL_QUERIES_INSTANTIATE(5)
MURVEX_GRID_KERNEL_QUERIES_INSTANTIATE(6)
#undef MURVEX_GRID_KERNEL_QUERIES_INSTANTIATE

} // namespace Murvex
