#include "regression/kernel/LocalGridKernelRegression.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ParallelFor.h"
#include "regression/kernel/GridKernelQueries.h"

namespace Murvex {

namespace {

/// The set-up names itself in its refusals.
constexpr const char* kSetUpName = "LocalGridKernelRegression::preprocessParticles";

// Prefixes the message with the calling method, as in "In LocalGridKernelRegression::getValue:
// points have 3 coordinates, the regressor has dimension 2". It does not return, so callers need
// no branch after it.
[[noreturn]] void refuse(const char* method, const std::string& what) {
    throw std::invalid_argument(std::string("In LocalGridKernelRegression::") + method + ": " + what);
}

/// Particles per block of the parallel passes of the set-up: the blocks, not
/// the threads, fix the work of every turn.
constexpr Eigen::Index kSetUpBlock = 1 << 15;

Eigen::Index nbBlocks(Eigen::Index size) { return (size + kSetUpBlock - 1) / kSetUpBlock; }

/// Keys per run sorted at once before the merges: larger than the blocks,
/// so that fewer passes over all keys merge them.
constexpr Eigen::Index kSortRun = 1 << 17;

/// A coordinate with its simulation, ordered by coordinate then simulation:
/// a total order, so every sort gives the same ranks.
struct RankKey {
    double x;
    int is;
};

bool before(const RankKey& a, const RankKey& b) { return a.x < b.x || (a.x == b.x && a.is < b.is); }

/// How many of the first `k` keys of the merge of a and b come from a.
Eigen::Index coRank(const RankKey* a, Eigen::Index nbA, const RankKey* b, Eigen::Index nbB, Eigen::Index k) {
    Eigen::Index low = std::max<Eigen::Index>(0, k - nbB), high = std::min(k, nbA);
    while (low < high) {
        const Eigen::Index i = (low + high) / 2;
        if (before(b[k - i - 1], a[i]))
            high = i;
        else
            low = i + 1;
    }
    return low;
}

/// Sorts the `nbKeys` keys at `keys`: blocks sorted in parallel, then merged
/// pairwise, every merge cut into blocks of output at their co-ranks.
/// `scratch` holds as many keys; the two pointers are swapped after every
/// merge, so `keys` points at the sorted keys on return.
void parallelSort(RankKey*& keys, RankKey*& scratch, Eigen::Index nbKeys) {
    parallelFor((nbKeys + kSortRun - 1) / kSortRun, 0, [&](int, Eigen::Index ir) {
        const Eigen::Index begin = ir * kSortRun;
        std::sort(keys + begin, keys + std::min(nbKeys, begin + kSortRun), before);
    });
    for (Eigen::Index width = kSortRun; width < nbKeys; width *= 2) {
        const RankKey* from = keys;
        RankKey* to = scratch;
        parallelFor(nbBlocks(nbKeys), 0, [&](int, Eigen::Index ib) {
            // The output block [begin, end) lies in the merge of the pair of runs that holds it.
            const Eigen::Index begin = ib * kSetUpBlock;
            const Eigen::Index end = std::min(nbKeys, begin + kSetUpBlock);
            const Eigen::Index pair = begin / (2 * width) * (2 * width);
            const RankKey* a = from + pair;
            const Eigen::Index nbA = std::min(width, nbKeys - pair);
            const RankKey* b = a + nbA;
            const Eigen::Index nbB = std::max<Eigen::Index>(0, std::min(width, nbKeys - pair - nbA));
            const Eigen::Index i0 = coRank(a, nbA, b, nbB, begin - pair);
            const Eigen::Index i1 = coRank(a, nbA, b, nbB, end - pair);
            std::merge(a + i0, a + i1, b + (begin - pair - i0), b + (end - pair - i1), to + begin, before);
        });
        std::swap(keys, scratch);
    }
}

std::string shown(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

/// A window holds a positive share of the particles (1 or more: all of them)
/// and the grid a non-negative number of points per simulation; anything
/// else, NaN included, gives no kernel estimate.
void requireKernelParameters(const char* method, double bandwidthProportion, double gridCoefficient) {
    if (!(bandwidthProportion > 0.))
        refuse(method, "bandwidthProportion is " + shown(bandwidthProportion) + ", expected above 0");
    if (!(gridCoefficient >= 0.))
        refuse(method, "gridCoefficient is " + shown(gridCoefficient) + ", expected 0 or more");
}

/// The kernel sums are written for grids of one to six axes.
constexpr int kMaxKernelAxes = 6;

void requireKernelAxes(const char* method, Eigen::Index nbAxes) {
    if (nbAxes < 1 || nbAxes > kMaxKernelAxes)
        refuse(method, "the kernel grid would have " + std::to_string(nbAxes) + " axes, expected 1 to " +
                           std::to_string(kMaxKernelAxes));
}

} // namespace

LocalGridKernelRegression::LocalGridKernelRegression() : m_bandwidthProportion(0.), m_gridCoefficient(0.) {}

LocalGridKernelRegression::LocalGridKernelRegression(const double& bandwidthProportion, const double& gridCoefficient)
    : m_bandwidthProportion(bandwidthProportion), m_gridCoefficient(gridCoefficient) {
    requireKernelParameters("LocalGridKernelRegression", bandwidthProportion, gridCoefficient);
}

LocalGridKernelRegression::LocalGridKernelRegression(const bool& meanOnly,
                                                     const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                                     const double& bandwidthProportion, const double& gridCoefficient)
    : BaseRegression(meanOnly, particles),
      m_bandwidthProportion(bandwidthProportion),
      m_gridCoefficient(gridCoefficient) {
    requireKernelParameters("LocalGridKernelRegression", bandwidthProportion, gridCoefficient);
    // A NaN or infinite coordinate would poison the decomposition.
    if (!m_meanOnly) requireFiniteParticles(*m_particles, kSetUpName);
    takeParticles();
    if (!m_meanOnly) preprocessParticles();
}

LocalGridKernelRegression::LocalGridKernelRegression(const bool& meanOnly, const Eigen::ArrayXd& mean,
                                                     const Eigen::ArrayXd& deviation, const Eigen::MatrixXd& rotation,
                                                     const KernelArrayVector& mesh)
    : BaseRegression(meanOnly),
      m_mesh(mesh),
      m_mean(mean),
      m_std(deviation),
      m_rotation(rotation),
      m_bandwidthProportion(0.),
      m_gridCoefficient(0.) {
    // Mean-only point queries return through the mean helpers before they read these parts, so the
    // parts are stored unchecked.
    if (m_meanOnly) return;
    const std::string problem = storedPartsProblem(mean, deviation, rotation, mesh);
    if (!problem.empty()) refuse("LocalGridKernelRegression", problem);
}

std::string LocalGridKernelRegression::storedPartsProblem(const Eigen::ArrayXd& mean, const Eigen::ArrayXd& deviation,
                                                          const Eigen::MatrixXd& rotation,
                                                          const KernelArrayVector& mesh) {
    const Eigen::Index nbDim = mean.size();
    if (deviation.size() != nbDim)
        return "mean of " + std::to_string(nbDim) + " entries, deviation of " + std::to_string(deviation.size());
    if (rotation.cols() != nbDim || rotation.rows() > nbDim)
        return "rotation of " + std::to_string(rotation.rows()) + " x " + std::to_string(rotation.cols()) +
               " for dimension " + std::to_string(nbDim);
    if (mesh.size() > static_cast<std::size_t>(kMaxKernelAxes))
        return std::to_string(mesh.size()) + " grid meshes, the kernel grid takes at most " +
               std::to_string(kMaxKernelAxes);
    if (static_cast<Eigen::Index>(mesh.size()) > rotation.rows())
        return std::to_string(mesh.size()) + " grid meshes, the rotation has " + std::to_string(rotation.rows()) +
               " rows";
    long long nbCoefficients = 1;
    for (std::size_t k = 0; k < mesh.size(); ++k) {
        if (!mesh[k]) return "mesh of axis " + std::to_string(k) + " is null";
        const Eigen::Index nbPoints = mesh[k]->size();
        if (nbPoints < 2)
            return "mesh of axis " + std::to_string(k) + " has " + std::to_string(nbPoints) +
                   " points, expected at least 2";
        nbCoefficients *= nbPoints;
        if (nbCoefficients > std::numeric_limits<int>::max() - 2)
            return "the number of grid points exceeds the int range";
    }
    return std::string();
}

void LocalGridKernelRegression::takeParticles() {
    const Eigen::ArrayXXd& particles = *m_particles;
    const Eigen::Index nbSimul = particles.cols();
    const Eigen::Index nbDim = particles.rows();
    m_rotatedParticles = particles.transpose();
    m_sortedIndices.resize(nbSimul, nbDim);
    m_cellOfParticles.resize(nbSimul, nbDim);
    // Zeroed in parallel: the first touch of fresh pages costs as much as
    // the fill, and the threads share it.
    parallelFor(nbBlocks(nbSimul), 0, [&](int, Eigen::Index ib) {
        const Eigen::Index begin = ib * kSetUpBlock;
        const Eigen::Index nbRows = std::min(kSetUpBlock, nbSimul - begin);
        m_sortedIndices.middleRows(begin, nbRows).setZero();
        m_cellOfParticles.middleRows(begin, nbRows).setZero();
    });
    m_mean = Eigen::ArrayXd::Zero(nbDim);
    m_std = Eigen::ArrayXd::Zero(nbDim);
}

void LocalGridKernelRegression::updateSimulations(const bool& meanOnly,
                                                  const std::shared_ptr<Eigen::ArrayXXd>& particles) {
    // Refused before anything changes: the regressor stays as it was. A
    // regressor read back or built empty holds no parameters to set up with.
    if (!meanOnly) requireKernelParameters("updateSimulations", m_bandwidthProportion, m_gridCoefficient);
    if (!meanOnly && particles) requireFiniteParticles(*particles, kSetUpName);
    setFlagAndParticles(meanOnly, particles);
    if (m_meanOnly) return;
    takeParticles();
    try {
        preprocessParticles();
    } catch (const std::invalid_argument&) {
        // Particles the grid cannot take leave the regressor without particles.
        setFlagAndParticles(false, nullptr);
        takeParticles();
        preprocessParticles();
        throw;
    }
}

void LocalGridKernelRegression::preprocessParticles() {
    Eigen::ArrayXXd& rotated = m_rotatedParticles;
    const Eigen::Index nbSimul = rotated.rows();
    const Eigen::Index nbDim = rotated.cols();
    m_mesh.clear();
    m_bandwidth.clear();
    m_cellBounds.clear();
    m_windowStart.clear();
    m_windowEnd.clear();
    m_rotation.resize(0, 0);
    m_matrixCellSums.reset();
    if (nbSimul == 0) return;
    if (nbDim == 0) requireKernelAxes("preprocessParticles", 0);

    // The decomposition takes a MatrixXd: normalised there, on the thread
    // that then decomposes it, so the copy stays in its cache. The rotation
    // reads it too, and later it holds the sorted coordinates.
    Eigen::MatrixXd normalised(nbSimul, nbDim);
    m_mean.resize(nbDim);
    m_std.resize(nbDim);
    for (Eigen::Index id = 0; id < nbDim; ++id) {
        auto column = normalised.col(id).array();
        column = rotated.col(id);
        m_mean(id) = column.sum() / static_cast<double>(nbSimul);
        column -= m_mean(id);
        const double deviation = std::sqrt(column.square().sum() / static_cast<double>(nbSimul));
        // A constant coordinate stays centred and unscaled; its zero singular
        // value then drops its axis.
        m_std(id) = deviation > 0. ? deviation : 1.;
        column /= m_std(id);
    }

    const Eigen::BDCSVD<Eigen::MatrixXd> svd(normalised, Eigen::ComputeThinV);
    Eigen::MatrixXd axes = svd.matrixV();
    const Eigen::ArrayXd singularValues = svd.singularValues().array();
    for (Eigen::Index j = 0; j < axes.cols(); ++j)
        if (axes(j, j) < 0.) axes.col(j) *= -1.;
    // Row by row the same product: blocks of rows in parallel give its bits.
    // The last block takes the remainder, so no block is small enough for
    // Eigen to choose another product kernel than for the whole matrix.
    // Fewer particles than coordinates give fewer axes than coordinates.
    rotated.resize(nbSimul, axes.cols());
    const Eigen::Index nbRotationBlocks = std::max<Eigen::Index>(1, nbSimul / kSetUpBlock);
    parallelFor(nbRotationBlocks, 0, [&](int, Eigen::Index ib) {
        const Eigen::Index begin = ib * kSetUpBlock;
        const Eigen::Index nbRows = ib + 1 == nbRotationBlocks ? nbSimul - begin : kSetUpBlock;
        rotated.middleRows(begin, nbRows).matrix().noalias() = normalised.middleRows(begin, nbRows) * axes;
    });
    m_rotation = axes.transpose();

    const GridKernelSizes sizes =
        gridKernelMeshSizes(rotated, singularValues, m_bandwidthProportion, m_gridCoefficient);
    requireKernelAxes("preprocessParticles", sizes.nbAxes);
    const int nbAxes = sizes.nbAxes;
    // d <= D columns in the memory of the normalised particles, read no more.
    Eigen::Map<Eigen::ArrayXXd> sortedCoordinates(normalised.data(), nbSimul, nbAxes);
    // Left uninitialised (RankKey is trivial): the parallel passes touch the
    // pages first, not a serial fill with zeros.
    const std::unique_ptr<RankKey[]> keyStore(new RankKey[static_cast<std::size_t>(nbSimul)]);
    const std::unique_ptr<RankKey[]> scratchStore(new RankKey[static_cast<std::size_t>(nbSimul)]);
    for (int k = 0; k < nbAxes; ++k) {
        RankKey* keys = keyStore.get();
        RankKey* scratch = scratchStore.get();
        const auto axis = rotated.col(k);
        parallelFor(nbBlocks(nbSimul), 0, [&](int, Eigen::Index ib) {
            const Eigen::Index end = std::min(nbSimul, (ib + 1) * kSetUpBlock);
            for (Eigen::Index is = ib * kSetUpBlock; is < end; ++is) keys[is] = {axis(is), static_cast<int>(is)};
        });
        parallelSort(keys, scratch, nbSimul);
        parallelFor(nbBlocks(nbSimul), 0, [&](int, Eigen::Index ib) {
            const Eigen::Index end = std::min(nbSimul, (ib + 1) * kSetUpBlock);
            for (Eigen::Index r = ib * kSetUpBlock; r < end; ++r) {
                m_sortedIndices(r, k) = keys[r].is;
                sortedCoordinates(r, k) = keys[r].x;
            }
        });
    }
    gridKernelBuildGrid(sortedCoordinates, m_sortedIndices, sizes.nbPoints, sizes.windows, m_mesh, m_bandwidth,
                        m_cellBounds, m_windowStart, m_windowEnd, m_cellOfParticles);
    m_matrixCellSums = std::make_shared<const std::vector<double>>(
        gridKernelMatrixCellSums(m_rotatedParticles, m_cellBounds, m_cellOfParticles));
}

long long LocalGridKernelRegression::nbGridPoints() const {
    // Without this test the empty product would report one point for a regressor that has no grid.
    if (m_mesh.empty()) return 0;
    long long nbPoints = 1;
    for (const auto& axis : m_mesh) nbPoints *= axis->size();
    return nbPoints;
}

int LocalGridKernelRegression::getNumberOfFunction() const {
    // Meshes of 10 and 8 points give 80 grid values, hence 82 functions.
    return m_meanOnly ? 1 : static_cast<int>(nbGridPoints() + 2);
}

void LocalGridKernelRegression::requireFittable(Eigen::Index nbValues, const char* method) const {
    requireParticles((std::string("LocalGridKernelRegression::") + method).c_str());
    requireValuesPerSimulation(nbValues, "LocalGridKernelRegression", method);
}

void LocalGridKernelRegression::requireCoefficients(Eigen::Index nbCoefficients, const char* method) const {
    requireCoefficientsPerFunction(nbCoefficients, m_meanOnly, "LocalGridKernelRegression", method);
}

void LocalGridKernelRegression::requireCoordinates(Eigen::Index nbCoordinates, const char* method) const {
    // The mean path keeps the set-up of earlier particles, if any: its points
    // have the dimension of the particles it holds now.
    const Eigen::Index nbDim = pointDimension(m_meanOnly && hasParticles() ? getDimension() : m_mean.size());
    if (nbDim >= 0)
        requireCoordinatesPerDimension(nbCoordinates, nbDim, "LocalGridKernelRegression", method);
    // Without a grid the queries would have no axis to sum over.
    if (!m_meanOnly && m_mesh.empty()) refuse(method, "the regressor has no kernel grid");
}

Eigen::ArrayXd LocalGridKernelRegression::rotatedPoint(const Eigen::ArrayXd& coordinates) const {
    const Eigen::Index nbAxes = static_cast<Eigen::Index>(m_mesh.size());
    // Repeats the particles' own transformation with the stored centre and scale. With mean (1, 2)
    // and deviation (2, 1), the point (3, 4) normalises to (1, 2), and an axis (0.6, 0.8) gives it
    // the coordinate 2.2.
    const Eigen::VectorXd normalised = ((coordinates - m_mean) / m_std).matrix();
    return (m_rotation.topRows(nbAxes) * normalised).array();
}

Eigen::ArrayXd LocalGridKernelRegression::getCoordBasisFunction(const Eigen::ArrayXd& values) const {
    requireFittable(values.size(), "getCoordBasisFunction");
    if (m_meanOnly) return meanCoordBasisFunction(values);
    return gridKernelRegressionOnGrid(m_rotatedParticles, values, m_mesh, m_bandwidth, m_cellBounds,
                                      m_cellOfParticles, m_windowStart, m_windowEnd, 0., m_matrixCellSums.get());
}

Eigen::ArrayXXd LocalGridKernelRegression::getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const {
    requireFittable(values.cols(), "getCoordBasisFunctionMultiple");
    if (m_meanOnly) return meanCoordBasisFunctionMultiple(values);
    Eigen::ArrayXXd coefficients(values.rows(), getNumberOfFunction());
    for (Eigen::Index row = 0; row < values.rows(); ++row)
        coefficients.row(row) = gridKernelRegressionOnGrid(m_rotatedParticles, values.row(row).transpose(), m_mesh,
                                                           m_bandwidth, m_cellBounds, m_cellOfParticles,
                                                           m_windowStart, m_windowEnd, 0.,
                                                           m_matrixCellSums.get())
                                    .transpose();
    return coefficients;
}

Eigen::ArrayXd LocalGridKernelRegression::getAllSimulations(const Eigen::ArrayXd& values) const {
    requireFittable(values.size(), "getAllSimulations");
    if (m_meanOnly) return meanAllSimulations(values);
    return gridKernelRegressionAtParticles(m_rotatedParticles, values, m_mesh, m_bandwidth, m_cellBounds,
                                           m_cellOfParticles, m_windowStart, m_windowEnd, m_sortedIndices, 0.,
                                           m_matrixCellSums.get());
}

Eigen::ArrayXXd LocalGridKernelRegression::getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const {
    requireFittable(values.cols(), "getAllSimulationsMultiple");
    if (m_meanOnly) return meanAllSimulationsMultiple(values);
    Eigen::ArrayXXd result(values.rows(), values.cols());
    for (Eigen::Index row = 0; row < values.rows(); ++row)
        result.row(row) = gridKernelRegressionAtParticles(m_rotatedParticles, values.row(row).transpose(), m_mesh,
                                                          m_bandwidth, m_cellBounds, m_cellOfParticles,
                                                          m_windowStart, m_windowEnd, m_sortedIndices, 0.,
                                                          m_matrixCellSums.get())
                              .transpose();
    return result;
}

Eigen::ArrayXd LocalGridKernelRegression::reconstruction(const Eigen::ArrayXd& coefficients) const {
    // Checked before the mean-only branch, so that case must supply exactly one coefficient.
    requireCoefficients(coefficients.size(), "reconstruction");
    if (m_meanOnly) return meanReconstruction(coefficients, getNbSimul());
    requireParticles("LocalGridKernelRegression::reconstruction");
    return gridKernelReconstruction(m_rotatedParticles, coefficients, m_mesh, m_sortedIndices);
}

Eigen::ArrayXXd LocalGridKernelRegression::reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const {
    requireCoefficients(coefficients.cols(), "reconstructionMultiple");
    if (m_meanOnly) return meanReconstructionMultiple(coefficients, getNbSimul());
    requireParticles("LocalGridKernelRegression::reconstructionMultiple");
    Eigen::ArrayXXd result(coefficients.rows(), getNbSimul());
    for (Eigen::Index row = 0; row < coefficients.rows(); ++row)
        result.row(row) =
            gridKernelReconstruction(m_rotatedParticles, coefficients.row(row).transpose(), m_mesh, m_sortedIndices)
                .transpose();
    return result;
}

double LocalGridKernelRegression::reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const {
    requireCoefficients(coefficients.size(), "reconstructionASim");
    if (m_meanOnly) return meanValue(coefficients);
    requireParticles("LocalGridKernelRegression::reconstructionASim");
    // The index is tested after the mean-only return, where the result is the same for any
    // simulation and isim is not read.
    if (isim < 0 || isim >= getNbSimul())
        throw std::out_of_range("In LocalGridKernelRegression::reconstructionASim: simulation " +
                                std::to_string(isim) + ", the regressor has " + std::to_string(getNbSimul()) +
                                " simulations");
    // The stored row is already normalised and rotated; passing it through rotatedPoint would
    // transform it twice.
    return gridKernelValue(m_rotatedParticles.row(isim).transpose(), coefficients, m_mesh);
}

double LocalGridKernelRegression::getValue(const Eigen::ArrayXd& coordinates,
                                           const Eigen::ArrayXd& coefficients) const {
    requireCoefficients(coefficients.size(), "getValue");
    requireCoordinates(coordinates.size(), "getValue");
    if (m_meanOnly) return meanValue(coefficients);
    return gridKernelValue(rotatedPoint(coordinates), coefficients, m_mesh);
}

double LocalGridKernelRegression::getValueOf(const Eigen::ArrayXd& coordinates, CoefficientOf coefficient,
                                             const void* context) const {
    requireCoordinates(coordinates.size(), "getValue");
    if (m_meanOnly) return coefficient(context, 0);
    const Eigen::Index nbDim = coordinates.size();
    if (nbDim > kValueOnStackDimensions)
        return gridKernelValueOf(rotatedPoint(coordinates).data(), m_mesh, coefficient, context);
    // The expressions of rotatedPoint on stack memory: the same product, the same bits.
    double normalisedData[kValueOnStackDimensions];
    double rotatedData[kValueOnStackDimensions];
    const Eigen::Index nbAxes = static_cast<Eigen::Index>(m_mesh.size());
    Eigen::Map<Eigen::VectorXd> normalised(normalisedData, nbDim);
    normalised = ((coordinates - m_mean) / m_std).matrix();
    Eigen::Map<Eigen::VectorXd> rotated(rotatedData, nbAxes);
    rotated.noalias() = m_rotation.topRows(nbAxes) * normalised;
    return gridKernelValueOf(rotatedData, m_mesh, coefficient, context);
}

double LocalGridKernelRegression::getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                                            const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators)
    const {
    const int expected = getNumberOfFunction();
    if (static_cast<long long>(interpolators.size()) != expected)
        refuse("getAValue", std::to_string(interpolators.size()) + " interpolators, the regressor has " +
                                std::to_string(expected) + " functions");
    for (std::size_t k = 0; k < interpolators.size(); ++k)
        if (!interpolators[k]) refuse("getAValue", "interpolator " + std::to_string(k) + " is null");
    requireCoordinates(coordinates.size(), "getAValue");
    if (m_meanOnly) return meanAValue(stockPoint, interpolators);
    return gridKernelAValue(rotatedPoint(coordinates), m_mesh, stockPoint, interpolators);
}

std::shared_ptr<BaseRegression> LocalGridKernelRegression::clone() const {
    // The copy shares the per-axis arrays, yet updating it leaves this object's grid in place,
    // since preprocessParticles releases the copy's pointers before building new ones.
    return std::make_shared<LocalGridKernelRegression>(*this);
}

} // namespace Murvex
