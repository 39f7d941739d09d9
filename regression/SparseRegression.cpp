#include "regression/SparseRegression.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <omp.h>

#include "common/FatalError.h"
#include "common/HugePages.h"
#include "common/ParallelFor.h"
#include "grids/sparse/SparseBasisFunctions.h"
#include "grids/sparse/SparseGeometry.h"
#include "regression/SparseBasisDescentDetail.h"

namespace Murvex {

namespace {

/// Below this pivot the recursive factorisation drops the row: the normal
/// matrix is singular up to rounding there (rounding at a missing rank may
/// even give a small negative pivot).
constexpr double kPivotThreshold = 1e-9;

/// Highest level of any direction in the data set (0 when it is empty).
int highestLevel(const LevelPointMap& dataSet) {
    int highest = 0;
    for (const auto& level : dataSet)
        for (Eigen::Index id = 0; id < level.first.size(); ++id)
            highest = std::max(highest, static_cast<int>(level.first(id)));
    return highest;
}

/// Simulations per turn of the loops over the particles.
constexpr Eigen::Index kSimulBlock = 4096;

Eigen::Index nbBlocksOf(Eigen::Index nb) { return (nb + kSimulBlock - 1) / kSimulBlock; }

/// One parallel loop (static schedule, nbThreads threads) over the unit
/// particles: visit(it, is, values, indices, nb) gets thread it's nb basis
/// values of simulation is and their point numbers. Each thread makes its own
/// workspace, by index arithmetic where the grid allows it, else by descent.
/// Whatever a visit throws is rethrown after the loop.
template <class Visit>
void forEachParticleBasis(const Eigen::ArrayXXd& unitParticles, const SparseSpaceGridNoBound& grid,
                          const detail::BasisTable& basis, const detail::SparseActiveBasis* active, int nbThreads,
                          Visit&& visit) {
    const Eigen::Index nbSimul = unitParticles.cols();
    const Eigen::Index nbDim = unitParticles.rows();
    std::vector<std::unique_ptr<detail::SparseActiveBasis::Workspace>> works(teamSize(nbThreads));
    const std::size_t nbActive = active != nullptr ? static_cast<std::size_t>(active->getNbActive()) : 0;
    std::vector<std::unique_ptr<detail::BasisDescent>> descents(teamSize(nbThreads));
    // Particle by particle, so that each thread sums the same simulations
    // as an OpenMP loop over them would.
    parallelFor(
        nbSimul, nbThreads,
        [&](int it) {
            if (active != nullptr)
                works[it] = std::make_unique<detail::SparseActiveBasis::Workspace>(active->makeWorkspace());
            else
                descents[it] = std::make_unique<detail::BasisDescent>(*grid.getSonTable(), basis, grid.getDimension(),
                                                                      grid.getRoot(), grid.getDataSet()->size());
        },
        [&](int it, Eigen::Index is) {
            const double* u = unitParticles.data() + is * nbDim;
            if (active != nullptr) {
                detail::SparseActiveBasis::Workspace& work = *works[it];
                active->run(u, work);
                visit(it, is, work.values(), work.indices(), nbActive);
            } else {
                detail::BasisDescent& descent = *descents[it];
                descent.run(u);
                visit(it, is, descent.values().data(), descent.indices().data(), descent.values().size());
            }
        });
}

/// nbThreads zero matrices of rows x cols, set in one parallel loop so that
/// each thread's pages are first touched by the thread, each followed by
/// spare zero columns of 64 bytes at least: two threads' sums written at
/// every particle never share a cache line. The spare columns stay zero.
std::vector<Eigen::MatrixXd> zeroPerThread(int nbThreads, Eigen::Index rows, Eigen::Index cols) {
    std::vector<Eigen::MatrixXd> matrices(nbThreads);
    const Eigen::Index spare = (8 + std::max<Eigen::Index>(rows, 1) - 1) / std::max<Eigen::Index>(rows, 1);
    parallelFor(nbThreads, nbThreads,
                [&](int, int it) { matrices[it] = Eigen::MatrixXd::Zero(rows, cols + spare); });
    return matrices;
}

/// Sorted bounds at or below which a linear count finds a value's place
/// faster than a binary search: the count has no branch to mispredict.
constexpr std::size_t kMaxLinearBounds = 32;

/// Number of bounds[0 .. nb - 1] (sorted) strictly below x: as
/// lower_bound(bounds, bounds + nb, x) - bounds.
std::size_t countBelow(const double* bounds, std::size_t nb, double x) {
    if (nb > kMaxLinearBounds)
        return static_cast<std::size_t>(std::lower_bound(bounds, bounds + nb, x) - bounds);
    std::size_t count = 0;
    for (std::size_t k = 0; k < nb; ++k)
        count += bounds[k] < x;
    return count;
}

/// Number of bounds[0 .. nb - 1] (sorted) at or below x: as
/// upper_bound(bounds, bounds + nb, x) - bounds.
std::size_t countAtOrBelow(const double* bounds, std::size_t nb, double x) {
    if (nb > kMaxLinearBounds)
        return static_cast<std::size_t>(std::upper_bound(bounds, bounds + nb, x) - bounds);
    std::size_t count = 0;
    for (std::size_t k = 0; k < nb; ++k)
        count += !(x < bounds[k]);
    return count;
}

/// Entries kept free on either side of a thread's counts and of its vectors
/// of gathered values: a cache line of 64 bytes at least.
constexpr std::size_t kPadCounts = 8;
constexpr std::size_t kPadVectors = 3;

/// The values of ranks ranks[0] <= ranks[1] <= ... among the n coordinates
/// x[0], x[stride], ..., then their largest: exactly the values chained
/// nth_element gives, in parallel. A sorted sample brackets each rank
/// between two splitters; one pass counts the coordinates between
/// consecutive splitters and gathers those inside a bracket; a selection in
/// the bucket that holds each rank finishes. A rank the sample missed is
/// gathered by a second pass: a poor sample costs time only.
std::vector<double> orderStatistics(const double* x, Eigen::Index n, Eigen::Index stride,
                                    const std::vector<Eigen::Index>& ranks) {
    const Eigen::Index nbSample = std::min<Eigen::Index>(n, 8192);
    std::vector<double> sample(nbSample);
    for (Eigen::Index i = 0; i < nbSample; ++i)
        sample[i] = x[(i * n / nbSample) * stride];
    std::sort(sample.begin(), sample.end());
    // Four standard deviations of a sample quantile's place on either side.
    const Eigen::Index margin = 2 * static_cast<Eigen::Index>(std::sqrt(static_cast<double>(nbSample))) + 1;
    // A bracket that reaches an end of the sample stays open on that side
    // (index -1 or nbSample): the extremes of all the coordinates lie beyond.
    std::vector<std::pair<Eigen::Index, Eigen::Index>> brackets;
    std::vector<double> splitters;
    for (const Eigen::Index rank : ranks) {
        const Eigen::Index at = rank * nbSample / n;
        brackets.emplace_back(at - margin > 0 ? at - margin : -1, at + margin < nbSample - 1 ? at + margin : nbSample);
        for (const Eigen::Index end : {brackets.back().first, brackets.back().second})
            if (end >= 0 && end < nbSample)
                splitters.push_back(sample[end]);
    }
    std::sort(splitters.begin(), splitters.end());
    splitters.erase(std::unique(splitters.begin(), splitters.end()), splitters.end());
    // Bucket b holds splitters[b - 1] <= x < splitters[b]; a bucket inside a
    // bracket gets a slot of gathered values.
    const std::size_t nbBuckets = splitters.size() + 1;
    const auto bucketOfEnd = [&](Eigen::Index end) {
        if (end < 0)
            return std::size_t(0);
        if (end >= nbSample)
            return nbBuckets;
        return countAtOrBelow(splitters.data(), splitters.size(), sample[end]);
    };
    std::vector<int> slot(nbBuckets, -1);
    int nbSlots = 0;
    for (const auto& bracket : brackets) {
        const std::size_t first = bucketOfEnd(bracket.first);
        const std::size_t last = bucketOfEnd(bracket.second);
        for (std::size_t b = first; b < last; ++b)
            if (slot[b] < 0)
                slot[b] = nbSlots++;
    }
    const int nbThreads = teamSize();
    const Eigen::Index nbBlocks = nbBlocksOf(n);
    std::vector<std::vector<Eigen::Index>> counts(nbThreads);
    std::vector<std::vector<std::vector<double>>> pieces(nbThreads);
    std::vector<double> largest(nbThreads, -std::numeric_limits<double>::infinity());
    // A thread's share of the gathered values, from the sample, with room.
    const double gatheredShare =
        static_cast<double>(std::min<std::size_t>(nbSample, brackets.size() * (2 * margin + 1))) / nbSample;
    const auto expected = static_cast<std::size_t>(1.5 * gatheredShare * n / nbThreads / std::max(nbSlots, 1)) + 64;
    parallelFor(
        nbBlocks, nbThreads,
        [&](int it) {
            // Counted and gathered at every coordinate: a cache line kept
            // free on either side of a thread's counts and vectors.
            counts[it].assign(nbBuckets + 2 * kPadCounts, 0);
            pieces[it].resize(nbSlots + 2 * kPadVectors);
            for (int is = 0; is < nbSlots; ++is)
                pieces[it][kPadVectors + is].reserve(expected);
        },
        [&](int it, Eigen::Index ib) {
            const Eigen::Index end = std::min(n, (ib + 1) * kSimulBlock);
            Eigen::Index* count = counts[it].data() + kPadCounts;
            std::vector<double>* piece = pieces[it].data() + kPadVectors;
            double top = largest[it];
            for (Eigen::Index i = ib * kSimulBlock; i < end; ++i) {
                const double value = x[i * stride];
                const std::size_t b = countAtOrBelow(splitters.data(), splitters.size(), value);
                ++count[b];
                if (slot[b] >= 0)
                    piece[slot[b]].push_back(value);
                top = std::max(top, value);
            }
            largest[it] = top;
        });
    std::vector<Eigen::Index> below(nbBuckets + 1, 0);
    for (std::size_t b = 0; b < nbBuckets; ++b) {
        Eigen::Index total = 0;
        for (int it = 0; it < nbThreads; ++it)
            total += counts[it][kPadCounts + b];
        below[b + 1] = below[b] + total;
    }
    std::vector<std::size_t> rankBucket(ranks.size());
    std::vector<int> missed(nbBuckets, -1);
    int nbMissed = 0;
    for (std::size_t r = 0; r < ranks.size(); ++r) {
        rankBucket[r] =
            static_cast<std::size_t>(std::upper_bound(below.begin(), below.end(), ranks[r]) - below.begin()) - 1;
        if (slot[rankBucket[r]] < 0 && missed[rankBucket[r]] < 0)
            missed[rankBucket[r]] = nbMissed++;
    }
    std::vector<std::vector<double>> gathered(nbSlots + nbMissed);
    for (int it = 0; it < nbThreads; ++it)
        for (int is = 0; is < nbSlots; ++is)
            gathered[is].insert(gathered[is].end(), pieces[it][kPadVectors + is].begin(),
                                pieces[it][kPadVectors + is].end());
    if (nbMissed > 0) {
        std::vector<std::vector<std::vector<double>>> more(nbThreads);
        parallelFor(
            nbBlocks, nbThreads, [&](int it) { more[it].resize(nbMissed); },
            [&](int it, Eigen::Index ib) {
                const Eigen::Index end = std::min(n, (ib + 1) * kSimulBlock);
                for (Eigen::Index i = ib * kSimulBlock; i < end; ++i) {
                    const double value = x[i * stride];
                    const int extra = missed[countAtOrBelow(splitters.data(), splitters.size(), value)];
                    if (extra >= 0)
                        more[it][extra].push_back(value);
                }
            });
        for (int it = 0; it < nbThreads; ++it)
            for (int is = 0; is < nbMissed; ++is)
                gathered[nbSlots + is].insert(gathered[nbSlots + is].end(), more[it][is].begin(), more[it][is].end());
    }
    std::vector<double> result(ranks.size() + 1);
    parallelFor(ranks.size(), 0, [&](int, std::size_t r) {
        const std::size_t b = rankBucket[r];
        // Each rank selects in a copy of its bucket, so that ranks sharing a
        // bucket run side by side.
        std::vector<double> bucket = gathered[slot[b] >= 0 ? slot[b] : nbSlots + missed[b]];
        const auto nth = bucket.begin() + (ranks[r] - below[b]);
        std::nth_element(bucket.begin(), nth, bucket.end());
        result[r] = *nth;
    });
    result[ranks.size()] = *std::max_element(largest.begin(), largest.end());
    return result;
}

/// Coordinate x mapped by the breakpoints m_0 <= ... <= m_K: cell j (the first
/// with x <= m_j, the last otherwise) goes linearly onto [(j - 1)/K, j/K]. A
/// cell of zero width gives its lower end, so tied breakpoints keep the map
/// monotone and finite.
double toUnit(const std::vector<double>& mesh, double x) {
    const int nbCells = static_cast<int>(mesh.size()) - 1;
    // The first inner breakpoint at or above x, the last breakpoint otherwise.
    const int j = 1 + static_cast<int>(countBelow(mesh.data() + 1, mesh.size() - 2, x));
    const double width = mesh[j] - mesh[j - 1];
    double local;
    if (width > 0.)
        local = (x - mesh[j - 1]) / width;
    else
        local = x > mesh[j] ? 1. : 0.;
    const double u = ((j - 1) + local) / nbCells;
    if (u < 0.)
        return 0.;
    if (!(u <= 1.))
        return 1.;
    return u;
}

/// Upper triangular U with U^T U = A and V = U^-1, from the diagonal and upper
/// right blocks of A, by halving; a pivot at or below kPivotThreshold gives a
/// zero row and sets `reduced`.
void recursiveCholesky(const Eigen::Ref<const Eigen::MatrixXd>& a, Eigen::Ref<Eigen::MatrixXd> u,
                       Eigen::Ref<Eigen::MatrixXd> v, bool& reduced) {
    // Needs k >= 1: an empty block would never reach the one-row case, so assembleAndFactorise
    // returns before this call when n is 0.
    const Eigen::Index k = a.rows();
    if (k == 1) {
        const double pivot = a(0, 0);
        if (pivot > kPivotThreshold) {
            u(0, 0) = std::sqrt(pivot);
            v(0, 0) = 1. / u(0, 0);
        } else {
            // Zeroing both entries cancels the whole row: the matching column of V is zero, hence
            // also the matching row of each later W, which becomes part of U. Inverting a tiny
            // pivot would instead spread huge values through the remaining blocks.
            reduced = true;
            u(0, 0) = 0.;
            v(0, 0) = 0.;
        }
        return;
    }
    // The half is rounded down: k = 5 splits into 2 and 3, and both parts hold at least one row
    // for k >= 2.
    const Eigen::Index k1 = static_cast<Eigen::Index>(k * 0.5);
    const Eigen::Index k2 = k - k1;
    recursiveCholesky(a.topLeftCorner(k1, k1), u.topLeftCorner(k1, k1), v.topLeftCorner(k1, k1), reduced);
    // V11 is the inverse of U11, so W = V11^T A12 is the upper right block of U, and S is what is
    // left of A22 for the second half. The first half has to be finished before, since W reads its
    // V. For A = [[4, 2], [2, 5]]: U11 = 2, V11 = 0.5, W = 1, S = 4 and U22 = 2.
    const Eigen::MatrixXd w = v.topLeftCorner(k1, k1).transpose() * a.topRightCorner(k1, k2);
    const Eigen::MatrixXd s = a.bottomRightCorner(k2, k2) - w.transpose() * w;
    recursiveCholesky(s, u.bottomRightCorner(k2, k2), v.bottomRightCorner(k2, k2), reduced);
    u.topRightCorner(k1, k2) = w;
    u.bottomLeftCorner(k2, k1).setZero();
    // This block makes U V the identity, from U11 V12 + W V22 = 0. In the 2 x 2 example it is
    // -(0.5 * 1 * 0.5) = -0.25.
    v.topRightCorner(k1, k2) = -(v.topLeftCorner(k1, k1) * w * v.bottomRightCorner(k2, k2));
    v.bottomLeftCorner(k2, k1).setZero();
}

/// Threads that assemble n x n matrices within the memory budget (at least 1).
int assemblyThreads(Eigen::Index n) {
    // A dense matrix of doubles takes 8 n^2 bytes, 8,000,000 for n = 1000. The product is formed
    // in double, so a large n cannot overflow an integer.
    const double perThread = 8. * static_cast<double>(n) * static_cast<double>(n);
    const int maxThreads = omp_get_max_threads();
    if (perThread <= 0.)
        return maxThreads;
    // A single matrix above the whole budget gives fit = 0; the lower bound of 1 then still lets
    // one thread assemble.
    const double fit = std::floor(SparseRegression::kMaxAssemblyBytes / perThread);
    return static_cast<int>(std::max(1., std::min(static_cast<double>(maxThreads), fit)));
}

std::string qualified(const char* method) { return std::string("SparseRegression::") + method; }

/// The basis has linear, quadratic or cubic functions: any other degree is
/// refused as the sparse grids refuse it.
size_t basisDegree(int degree) {
    if (degree < 1 || degree > 3)
        fatalConfigurationError("degree not provided ", false);
    return static_cast<size_t>(degree);
}

} // namespace

// Holds an empty grid rather than a null pointer, because the methods dereference m_grid without
// testing it.
SparseRegression::SparseRegression() : m_grid(std::make_shared<SparseSpaceGridNoBound>()) {}

SparseRegression::SparseRegression(const int& levelMax, const Eigen::ArrayXd& weight, const int& degree,
                                   const bool& rescale)
    : m_grid(std::make_shared<SparseSpaceGridNoBound>(levelMax, weight, basisDegree(degree))),
      m_meshes(weight.size()), m_rescale(rescale) {}

SparseRegression::SparseRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                   const int& levelMax, const Eigen::ArrayXd& weight, const int& degree)
    : BaseRegression(meanOnly, particles),
      m_grid(std::make_shared<SparseSpaceGridNoBound>(levelMax, weight, basisDegree(degree))),
      m_meshes(weight.size()) {
    if (!m_meanOnly) {
        checkParticles("SparseRegression");
        buildRegressionMatrix(levelMax, weight, degree);
    }
}

SparseRegression::SparseRegression(const bool& meanOnly, const std::shared_ptr<SparseSpaceGridNoBound>& grid,
                                   const std::vector<std::vector<double>>& meshes)
    : BaseRegression(meanOnly), m_grid(grid), m_meshes(meshes) {
    const std::string where = "In SparseRegression::SparseRegression: ";
    if (!m_grid)
        throw std::invalid_argument(where + "the grid is null");
    if (static_cast<int>(m_meshes.size()) != m_grid->getDimension())
        throw std::invalid_argument(where + std::to_string(m_meshes.size()) + " meshes for a grid of dimension " +
                                    std::to_string(m_grid->getDimension()));
    // The mean path reads no mesh: a mean-only regressor may have none.
    for (std::size_t id = 0; !meanOnly && id < m_meshes.size(); ++id) {
        const std::vector<double>& mesh = m_meshes[id];
        if (mesh.size() < 2)
            throw std::invalid_argument(where + "mesh " + std::to_string(id) + " has " + std::to_string(mesh.size()) +
                                        " breakpoints, expected at least 2");
        for (std::size_t k = 0; k < mesh.size(); ++k)
            if (!std::isfinite(mesh[k]) || (k > 0 && mesh[k] < mesh[k - 1]))
                throw std::invalid_argument(where + "breakpoint " + std::to_string(k) + " of mesh " +
                                            std::to_string(id) + " is " + std::to_string(mesh[k]) +
                                            ", expected finite and non-decreasing");
    }
    m_basis = buildSparseBasisFunctions(m_grid->getLevelMax(), m_grid->getWeight(),
                                        static_cast<int>(m_grid->getDegree()));
    m_active = detail::SparseActiveBasis::make(
        *m_grid, detail::sparseShapes(static_cast<int>(m_basis.size()), static_cast<int>(m_grid->getDegree())));
}

SparseRegression::SparseRegression(const SparseRegression& other)
    : BaseRegression(other), m_grid(other.m_grid), m_unitParticles(other.m_unitParticles), m_meshes(other.m_meshes),
      m_basis(other.m_basis), m_active(other.m_active), m_factorisation(other.m_factorisation),
      m_reducedRows(other.m_reducedRows), m_reduced(other.m_reduced), m_rescale(other.m_rescale), m_fitted(other.m_fitted) {}

SparseRegression::BasisTable SparseRegression::buildSparseBasisFunctions(const int& levelMax,
                                                                         const Eigen::ArrayXd& weight,
                                                                         const int& degree) const {
    int nbLevels = 0;
    for (Eigen::Index id = 0; id < weight.size(); ++id)
        if (weight(id) > 0.)
            nbLevels = std::max(nbLevels, static_cast<int>(std::min(static_cast<double>(levelMax) / weight(id),
                                                                     static_cast<double>(kSparseMaxLevel))));
    // Weights below 1 let directions reach levels beyond levelMax / weight.
    if (m_grid && m_grid->getDataSet())
        nbLevels = std::max(nbLevels, highestLevel(*m_grid->getDataSet()));
    BasisTable table(nbLevels);
    const detail::ShapeTable shapes = detail::sparseShapes(nbLevels, degree);
    using Kind = detail::SparseShape::Kind;
    for (int level = 1; level <= nbLevels; ++level) {
        std::vector<std::function<double(const double&)>>& functions = table[level - 1];
        functions.reserve(shapes[level - 1].size());
        for (const detail::SparseShape& shape : shapes[level - 1]) {
            switch (shape.kind) {
            case Kind::LinearHat:
                functions.emplace_back(LinearHatValue(shape.centre, shape.scale, shape.coefficient));
                break;
            case Kind::Quadratic:
                functions.emplace_back(QuadraticValue(shape.centre, shape.scale));
                break;
            case Kind::CubicLeft:
                functions.emplace_back(CubicLeftValue(shape.coefficient, shape.centre, shape.scale));
                break;
            case Kind::CubicRight:
                functions.emplace_back(CubicRightValue(shape.coefficient, shape.centre, shape.scale));
                break;
            default:
                functions.emplace_back(OneFunction());
            }
        }
    }
    return table;
}

// Level 0 counts as the mean even when m_meanOnly is false. Fits and evaluations test this before
// they read unit particles, meshes or the factorisation.
bool SparseRegression::onMeanPath() const { return m_meanOnly || m_grid->getLevelMax() == 0; }

int SparseRegression::getNumberOfFunction() const { return static_cast<int>(m_grid->getNbPoints()); }

void SparseRegression::checkParticles(const char* method) const {
    // A regressor made without level and weights has no basis to fit.
    if (m_grid->getNbPoints() == 0)
        throw std::invalid_argument("In " + qualified(method) + ": the regressor has no basis function");
    if (m_particles->cols() == 0)
        throw std::invalid_argument("In " + qualified(method) + ": no particles to fit on");
    if (m_particles->rows() != m_grid->getDimension())
        throw std::invalid_argument("In " + qualified(method) + ": particles have " +
                                    std::to_string(m_particles->rows()) + " rows, the grid has " +
                                    std::to_string(m_grid->getDimension()) + " dimensions");
    if (m_particles->cols() > std::numeric_limits<int>::max())
        throw std::invalid_argument("In " + qualified(method) + ": " + std::to_string(m_particles->cols()) +
                                    " simulations exceed the int range");
    // A NaN has no rank: the meshes of equal counts would come out arbitrary.
    requireFiniteParticles(*m_particles, qualified(method));
}

void SparseRegression::requireFit(const char* method) const {
    // Particles resized in place since the fit have no unit particles.
    if (!m_fitted || m_unitParticles.cols() != m_particles->cols())
        throw std::invalid_argument("In " + qualified(method) + ": the regressor has no particles to fit on");
}

void SparseRegression::checkValues(Eigen::Index nbValues, const char* method) const {
    // The mean path reads no fit, only the values.
    if (!onMeanPath())
        requireFit(method);
    requireValuesPerSimulation(nbValues, "SparseRegression", method);
}

void SparseRegression::checkCoefficients(Eigen::Index nbCoefficients, const char* method) const {
    requireCoefficientsPerFunction(nbCoefficients, onMeanPath(), "SparseRegression", method);
}

void SparseRegression::checkCoordinates(Eigen::Index nbCoordinates, const char* method) const {
    requireCoordinatesPerDimension(nbCoordinates, static_cast<Eigen::Index>(m_meshes.size()), "SparseRegression",
                                   method);
}

void SparseRegression::checkMeshes(const char* method) const {
    for (std::size_t id = 0; id < m_meshes.size(); ++id)
        if (m_meshes[id].size() < 2)
            throw std::invalid_argument("In " + qualified(method) + ": the regressor has no mesh yet (no particles)");
}

void SparseRegression::updateSimulations(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles) {
    // checkParticles reads m_particles, so new particles must be installed before they can be
    // tested. Holding the old pointer keeps the previous ones alive for the swap back.
    const std::shared_ptr<Eigen::ArrayXXd> previous = m_particles;
    const bool previousMeanOnly = m_meanOnly;
    setFlagAndParticles(meanOnly, particles);
    if (meanOnly)
        return;
    try {
        checkParticles("updateSimulations");
    } catch (...) {
        // A refused update leaves the regressor as it was.
        setFlagAndParticles(previousMeanOnly, previous);
        throw;
    }
    buildRegressionMatrix(m_grid->getLevelMax(), m_grid->getWeight(), static_cast<int>(m_grid->getDegree()));
}

void SparseRegression::buildMeshes(const int& levelMax, const Eigen::ArrayXd& weight) {
    const Eigen::Index nbSimul = m_particles->cols();
    const Eigen::Index nbDim = weight.size();
    m_meshes.assign(nbDim, std::vector<double>());
    for (Eigen::Index id = 0; id < nbDim; ++id) {
        const double* x = m_particles->data() + id;
        std::vector<double>& mesh = m_meshes[id];
        if (m_rescale) {
            mesh = orderStatistics(x, nbSimul, nbDim, {0});
            continue;
        }
        // A direction whose weight passes the level (a frozen axis) gets one cell.
        // No grid direction passes kSparseMaxLevel, nor does its mesh.
        const double maxLevel = static_cast<double>(kSparseMaxLevel);
        const double quotient =
            weight(id) > 0. ? std::min(static_cast<double>(levelMax) / weight(id), maxLevel) : maxLevel;
        const int levels = static_cast<int>(quotient);
        const Eigen::Index nbCells = levels >= 1 ? (Eigen::Index(1) << (levels - 1)) : 1;
        const Eigen::Index share = nbSimul / nbCells;
        std::vector<Eigen::Index> ranks(nbCells);
        for (Eigen::Index l = 0; l < nbCells; ++l)
            ranks[l] = l * share;
        mesh = orderStatistics(x, nbSimul, nbDim, ranks);
    }
    if (m_unitParticles.rows() != nbDim || m_unitParticles.cols() != nbSimul) {
        m_unitParticles.resize(nbDim, nbSimul);
        adviseHugePages(m_unitParticles.data(), sizeof(double) * static_cast<std::size_t>(m_unitParticles.size()));
    }
    parallelFor(nbBlocksOf(nbSimul), 0, [&](int, Eigen::Index ib) {
        const Eigen::Index end = std::min(nbSimul, (ib + 1) * kSimulBlock);
        for (Eigen::Index is = ib * kSimulBlock; is < end; ++is)
            for (Eigen::Index id = 0; id < nbDim; ++id)
                m_unitParticles(id, is) = toUnit(m_meshes[id], (*m_particles)(id, is));
    });
}

void SparseRegression::buildRegressionMatrix(const int& levelMax, const Eigen::ArrayXd& weight, const int& degree) {
    checkParticles("buildRegressionMatrix");
    m_fitted = false;
    m_basis = buildSparseBasisFunctions(levelMax, weight, degree);
    m_active = detail::SparseActiveBasis::make(*m_grid, detail::sparseShapes(static_cast<int>(m_basis.size()), degree));
    buildMeshes(levelMax, weight);
    assembleAndFactorise();
    m_fitted = true;
}

void SparseRegression::assembleAndFactorise() {
    const Eigen::Index n = getNumberOfFunction();
    const int nbThreads = assemblyThreads(n);
    std::vector<Eigen::MatrixXd> normal = zeroPerThread(nbThreads, n, n);
    forEachParticleBasis(m_unitParticles, *m_grid, m_basis, m_active.get(), nbThreads,
                         [&](int it, Eigen::Index, const double* v, const int* q, std::size_t nb) {
                             Eigen::MatrixXd& matrix = normal[it];
                             for (std::size_t k = 0; k < nb; ++k)
                                 for (std::size_t j = 0; j <= k; ++j)
                                     matrix(q[j], q[k]) += v[k] * v[j];
                         });
    for (int it = 1; it < nbThreads; ++it)
        normal[0] += normal[it];
    Eigen::MatrixXd a = normal[0].leftCols(n);
    for (Eigen::Index k = 0; k < n; ++k)
        for (Eigen::Index j = 0; j < k; ++j) {
            a(j, k) += a(k, j);
            a(k, j) = a(j, k);
        }
    m_reduced = false;
    m_reducedRows.resize(0, 0);
    if (n == 0) {
        m_factorisation.compute(a);
        return;
    }
    Eigen::MatrixXd u = Eigen::MatrixXd::Zero(n, n);
    Eigen::MatrixXd v = Eigen::MatrixXd::Zero(n, n);
    recursiveCholesky(a, u, v, m_reduced);
    if (!m_reduced) {
        m_factorisation.compute(a);
        return;
    }
    std::vector<Eigen::Index> kept;
    for (Eigen::Index j = 0; j < n; ++j)
        if (u(j, j) > 0.)
            kept.push_back(j);
    m_reducedRows.resize(static_cast<Eigen::Index>(kept.size()), n);
    for (std::size_t r = 0; r < kept.size(); ++r)
        m_reducedRows.row(r) = u.row(kept[r]);
    m_factorisation.compute(m_reducedRows * m_reducedRows.transpose());
}

Eigen::MatrixXd SparseRegression::secondMembers(const Eigen::ArrayXXd& values) const {
    const Eigen::Index n = getNumberOfFunction();
    const Eigen::Index nbFunctions = values.rows();
    const int nbThreads = teamSize();
    std::vector<Eigen::MatrixXd> members = zeroPerThread(nbThreads, nbFunctions, n);
    forEachParticleBasis(m_unitParticles, *m_grid, m_basis, m_active.get(), nbThreads,
                         [&](int it, Eigen::Index is, const double* v, const int* q, std::size_t nb) {
                             Eigen::MatrixXd& member = members[it];
                             for (std::size_t i = 0; i < nb; ++i)
                                 member.col(q[i]) += v[i] * values.col(is).matrix();
                         });
    for (int it = 1; it < nbThreads; ++it)
        members[0] += members[it];
    return members[0].leftCols(n);
}

Eigen::ArrayXXd SparseRegression::solve(const Eigen::MatrixXd& secondMembers) const {
    Eigen::ArrayXXd coefficients(secondMembers.rows(), secondMembers.cols());
    for (Eigen::Index f = 0; f < secondMembers.rows(); ++f) {
        const Eigen::VectorXd b = secondMembers.row(f).transpose();
        if (!m_reduced) {
            coefficients.row(f) = m_factorisation.solve(b).transpose().array();
        } else {
            // Minimum-norm least squares: c = R^T (R R^T)^-2 R b = (R^T R)^+ b.
            const Eigen::VectorXd t = m_factorisation.solve(m_reducedRows * b);
            // With R = [1 1] and b = (2, 2): R b = 4, t = 2, the second solve gives 1 and c = (1,
            // 1), the shortest vector with c1 + c2 = 2.
            coefficients.row(f) = (m_reducedRows.transpose() * m_factorisation.solve(t)).transpose().array();
        }
    }
    return coefficients;
}

Eigen::ArrayXXd SparseRegression::reconstructAll(const Eigen::ArrayXXd& coefficients) const {
    const Eigen::Index nbSimul = m_unitParticles.cols();
    Eigen::ArrayXXd result = Eigen::ArrayXXd::Zero(coefficients.rows(), nbSimul);
    forEachParticleBasis(m_unitParticles, *m_grid, m_basis, m_active.get(), 0,
                         [&](int, Eigen::Index is, const double* v, const int* q, std::size_t nb) {
                             for (std::size_t i = 0; i < nb; ++i)
                                 result.col(is) += v[i] * coefficients.col(q[i]);
                         });
    return result;
}

double SparseRegression::valueAtUnitPoint(const double* unitPoint, const Eigen::ArrayXd& coefficients) const {
    // run overwrites the work arrays of its descent, so each call makes its own and concurrent
    // calls share none.
    detail::BasisDescent descent(*m_grid->getSonTable(), m_basis, m_grid->getDimension(), m_grid->getRoot(),
                                 m_grid->getDataSet()->size());
    descent.run(unitPoint);
    double value = 0.;
    for (std::size_t i = 0; i < descent.values().size(); ++i)
        value += coefficients(descent.indices()[i]) * descent.values()[i];
    return value;
}

Eigen::ArrayXd SparseRegression::toUnitCube(const Eigen::ArrayXd& coordinates) const {
    checkCoordinates(coordinates.size(), "toUnitCube");
    checkMeshes("toUnitCube");
    Eigen::ArrayXd unit(coordinates.size());
    for (Eigen::Index id = 0; id < coordinates.size(); ++id)
        unit(id) = toUnit(m_meshes[id], coordinates(id));
    return unit;
}

Eigen::ArrayXd SparseRegression::getCoordBasisFunction(const Eigen::ArrayXd& values) const {
    checkValues(values.size(), "getCoordBasisFunction");
    if (onMeanPath())
        return meanCoordBasisFunction(values);
    return solve(secondMembers(values.transpose())).row(0).transpose();
}

Eigen::ArrayXXd SparseRegression::getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const {
    checkValues(values.cols(), "getCoordBasisFunctionMultiple");
    if (onMeanPath())
        return meanCoordBasisFunctionMultiple(values);
    return solve(secondMembers(values));
}

Eigen::ArrayXd SparseRegression::getAllSimulations(const Eigen::ArrayXd& values) const {
    checkValues(values.size(), "getAllSimulations");
    if (onMeanPath())
        return meanAllSimulations(values);
    const Eigen::ArrayXd coefficients = getCoordBasisFunction(values);
    return reconstructAll(coefficients.transpose()).row(0).transpose();
}

Eigen::ArrayXXd SparseRegression::getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const {
    checkValues(values.cols(), "getAllSimulationsMultiple");
    if (onMeanPath())
        return meanAllSimulationsMultiple(values);
    return reconstructAll(getCoordBasisFunctionMultiple(values));
}

Eigen::ArrayXd SparseRegression::reconstruction(const Eigen::ArrayXd& coefficients) const {
    checkCoefficients(coefficients.size(), "reconstruction");
    if (onMeanPath())
        return meanReconstruction(coefficients, getNbSimul());
    requireFit("reconstruction");
    return reconstructAll(coefficients.transpose()).row(0).transpose();
}

Eigen::ArrayXXd SparseRegression::reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const {
    checkCoefficients(coefficients.cols(), "reconstructionMultiple");
    if (onMeanPath())
        return meanReconstructionMultiple(coefficients, getNbSimul());
    requireFit("reconstructionMultiple");
    return reconstructAll(coefficients);
}

double SparseRegression::reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const {
    checkCoefficients(coefficients.size(), "reconstructionASim");
    if (onMeanPath())
        return meanValue(coefficients);
    requireFit("reconstructionASim");
    if (isim < 0 || isim >= m_unitParticles.cols())
        throw std::out_of_range("In SparseRegression::reconstructionASim: simulation " + std::to_string(isim) +
                                " is outside [0, " + std::to_string(m_unitParticles.cols()) + ")");
    // The fit already stored the unit coordinates of this simulation, so no mesh is searched,
    // unlike in getValue.
    return valueAtUnitPoint(m_unitParticles.data() + isim * m_unitParticles.rows(), coefficients);
}

double SparseRegression::getValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const {
    checkCoefficients(coefficients.size(), "getValue");
    checkCoordinates(coordinates.size(), "getValue");
    if (onMeanPath())
        return meanValue(coefficients);
    checkMeshes("getValue");
    const Eigen::ArrayXd unit = toUnitCube(coordinates);
    return valueAtUnitPoint(unit.data(), coefficients);
}

double SparseRegression::getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                                   const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators) const {
    const int nbFunctions = onMeanPath() ? 1 : getNumberOfFunction();
    if (static_cast<int>(interpolators.size()) < nbFunctions)
        throw std::invalid_argument("In SparseRegression::getAValue: " + std::to_string(interpolators.size()) +
                                    " interpolators for " + std::to_string(nbFunctions) + " coefficients");
    Eigen::ArrayXd coefficients(interpolators.size());
    // Interpolators beyond nbFunctions are applied too, so a null among the extra ones also
    // raises.
    for (std::size_t k = 0; k < interpolators.size(); ++k) {
        if (!interpolators[k])
            throw std::invalid_argument("In SparseRegression::getAValue: interpolator " + std::to_string(k) +
                                        " is null");
        coefficients(k) = interpolators[k]->apply(stockPoint);
    }
    // getValue demands the exact count off the mean path: 7 interpolators for 5 functions give 7
    // values, of which the first 5 are kept. A plain resize would not preserve them.
    if (!onMeanPath())
        coefficients.conservativeResize(nbFunctions);
    return getValue(coordinates, coefficients);
}

// The clone shares the grid but owns its meshes and factorisation, so a later updateSimulations on
// it leaves those of this object unchanged.
std::shared_ptr<BaseRegression> SparseRegression::clone() const { return std::make_shared<SparseRegression>(*this); }

} // namespace Murvex
