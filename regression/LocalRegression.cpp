/*
 * Sorts simulations into cells of nearly equal particle counts and puts the public fit,
 * reconstruction and evaluation calls in front of the cell hooks of the derived regressor.
 * Construction from particles or `updateSimulations` goes through `rebuildCells`, which sets
 * bounds, meshes and the cell of every simulation, then through `fillCellLists`, which groups the
 * simulations by cell. Each public operation first checks its arguments, then answers with the
 * plain mean when `isOnMeanPath()` holds, and otherwise calls a hook. Fits need particles, whereas
 * evaluation at a point needs only meshes. The only state shared between regressors here is a
 * small mutex-guarded pool of buffers for the mesh cutting.
 */
#include "regression/LocalRegression.h"

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/HugePages.h"
#include "regression/LocalRegressionBlocksDetail.h"

namespace Murvex {

namespace {

// The cell tables hold (d + 1)^2 entries per cell and are indexed by int.
void checkNbCell(const Eigen::ArrayXi& nbMesh) {
    // In two dimensions a cell takes up to 3 * 3 = 9 entries, so the limit is 2147483647 / 9 =
    // 238609294 cells.
    const long long perCell = (nbMesh.size() + 1) * (nbMesh.size() + 1);
    const long long limit = std::numeric_limits<int>::max() / perCell;
    long long nbCell = 1;
    for (Eigen::Index id = 0; id < nbMesh.size(); ++id) {
        nbCell *= nbMesh(id);
        // Checked after every factor: the product before it is at most `limit` and the factor fits
        // an int, so the long long product cannot overflow before it is compared.
        if (nbCell > limit)
            throw std::invalid_argument("In LocalRegression::LocalRegression: the meshes make more than " +
                                        std::to_string(limit) + " cells");
    }
}

// Rejects numbers below 1 before the product is checked, since a zero or negative factor would
// keep the product under the limit and hide an oversized one. An empty array passes and means the
// mean path.
void checkNbMesh(const Eigen::ArrayXi& nbMesh) {
    for (Eigen::Index id = 0; id < nbMesh.size(); ++id)
        if (nbMesh(id) < 1)
            throw std::invalid_argument("In LocalRegression::LocalRegression: " + std::to_string(nbMesh(id)) +
                                        " meshes in dimension " + std::to_string(id) + ", expected at least 1");
    checkNbCell(nbMesh);
}

// The buffers of the mesh cutting hold a dimension of the particles. A new
// regressor comes at every date; taking the buffers of the previous one
// spares it faulting fresh memory in. A few are kept at most; the pool is
// never destroyed, as a regressor may be built at exit.
class MeshScratchPool {
public:
    // Initialisation of a local static is thread-safe, so the first regressors may be built
    // concurrently.
    static MeshScratchPool& instance() {
        static MeshScratchPool* pool = new MeshScratchPool();
        return *pool;
    }

    // Hands ownership to the caller, so two concurrent rebuilds never share buffers. The lock
    // covers only the list; a new scratch is allocated after it is released.
    std::unique_ptr<MeshScratch> take() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_free.empty()) {
                std::unique_ptr<MeshScratch> scratch = std::move(m_free.back());
                m_free.pop_back();
                return scratch;
            }
        }
        return std::make_unique<MeshScratch>();
    }

    // Called from a destructor, hence noexcept: the capacity test ensures that `push_back` never
    // has to allocate. A scratch that finds the pool full is freed with the parameter.
    void give(std::unique_ptr<MeshScratch> scratch) noexcept {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.size() < kMaxScratch && m_free.capacity() > m_free.size())
            m_free.push_back(std::move(scratch));
    }

private:
    static constexpr std::size_t kMaxScratch = 2;
    // Reserving here gives `give` the spare capacity it tests for; without it no scratch would
    // ever be kept.
    MeshScratchPool() { m_free.reserve(kMaxScratch); }
    std::mutex m_mutex;
    std::vector<std::unique_ptr<MeshScratch>> m_free;
};

// Buffers of the pool for the time of one rebuild.
class LeasedMeshScratch {
public:
    LeasedMeshScratch() : m_scratch(MeshScratchPool::instance().take()) {}
    ~LeasedMeshScratch() { MeshScratchPool::instance().give(std::move(m_scratch)); }
    // A copy would give the same buffers back twice, so the lease cannot be copied.
    LeasedMeshScratch(const LeasedMeshScratch&) = delete;
    LeasedMeshScratch& operator=(const LeasedMeshScratch&) = delete;
    MeshScratch& operator*() const { return *m_scratch; }

private:
    std::unique_ptr<MeshScratch> m_scratch;
};

} // namespace

// With no numbers of meshes the regressor is on its mean path, which counts as one cell.
LocalRegression::LocalRegression() : BaseRegression(), m_nbCell(1) {}

LocalRegression::LocalRegression(const Eigen::ArrayXi& nbMesh) : BaseRegression(), m_nbMesh(nbMesh), m_nbCell(1) {
    checkNbMesh(m_nbMesh);
    // The product of an empty array is 1, which agrees with the single cell of the mean path.
    m_nbCell = m_nbMesh.prod();
}

// Builds only the shared cell data. `updateCellData` is not called, because a virtual call here
// would not reach the derived class; a derived constructor has to refresh its own per-cell data.
// For the same reason the caller's name is a literal rather than `className()`.
LocalRegression::LocalRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                 const Eigen::ArrayXi& nbMesh)
    : BaseRegression(meanOnly, particles), m_nbMesh(nbMesh), m_nbCell(1) {
    checkNbMesh(m_nbMesh);
    rebuildCells("LocalRegression::LocalRegression");
}

// Recovers the numbers of meshes from the stored points and shares the arrays. Cell bounds and
// simulation lists stay empty, so point evaluations work while `requireCells` and
// `getSimulationsOfCell` throw.
LocalRegression::LocalRegression(const bool& meanOnly, const Mesh1DVector& mesh1D)
    : BaseRegression(meanOnly), m_nbMesh(static_cast<Eigen::Index>(mesh1D.size())), m_nbCell(1), m_mesh1D(mesh1D) {
    for (size_t id = 0; id < mesh1D.size(); ++id) {
        // A stored mesh comes from a file; fewer than two points would make
        // every cell look-up read outside the array.
        const Eigen::Index nbPoint = mesh1D[id] ? mesh1D[id]->size() : 0;
        if (nbPoint < 2)
            throw std::invalid_argument("In LocalRegression::LocalRegression: mesh of dimension " +
                                        std::to_string(id) + " has " + std::to_string(nbPoint) +
                                        " points, expected at least 2");
        // Points delimit meshes: 5 points make 4 meshes.
        m_nbMesh(static_cast<Eigen::Index>(id)) = static_cast<int>(nbPoint) - 1;
    }
    checkNbCell(m_nbMesh);
    if (!isOnMeanPath())
        m_nbCell = m_nbMesh.prod();
}

// `m_cellOffsets` is left out because `fillCellLists` reassigns it entirely before use. The meshes
// are cloned array by array, as copying the vector would only share them.
LocalRegression::LocalRegression(const LocalRegression& other)
    : BaseRegression(other),
      m_nbMesh(other.m_nbMesh),
      m_nbCell(other.m_nbCell),
      m_cellBounds(other.m_cellBounds),
      m_simToCell(other.m_simToCell),
      m_cellStart(other.m_cellStart),
      m_simulOfCell(other.m_simulOfCell) {
    m_mesh1D.reserve(other.m_mesh1D.size());
    for (const auto& mesh : other.m_mesh1D)
        m_mesh1D.push_back(std::make_shared<Eigen::ArrayXd>(*mesh));
}

// Returns a pair of pointers into `m_simulOfCell`, not a copy; an empty cell gives two equal
// pointers. A regressor without lists holds 0 cells, so every index throws.
CellSimulations LocalRegression::getSimulationsOfCell(const int& cell) const {
    const int nbList = m_cellStart.empty() ? 0 : static_cast<int>(m_cellStart.size()) - 1;
    if (cell < 0 || cell >= nbList)
        throw std::out_of_range("In LocalRegression::getSimulationsOfCell: cell " + std::to_string(cell) +
                                " outside [0, " + std::to_string(nbList) + ")");
    return CellSimulations(m_simulOfCell.data() + m_cellStart[cell], m_simulOfCell.data() + m_cellStart[cell + 1]);
}

// The dimension and finiteness checks must stay ahead of any write to the cell members:
// `updateSimulations` relies on this to restore the previous state after a refusal.
void LocalRegression::rebuildCells(const char* where) {
    const Eigen::Index nbSimul = m_particles->cols();
    if (isOnMeanPath()) {
        // One cell even if several meshes were asked for, so that the lists filled below match
        // `m_nbCell` as `cellLists` requires.
        m_nbCell = 1;
        m_simToCell.setZero(nbSimul);
    } else {
        // An array without particles is accepted whatever its number of rows.
        if (nbSimul > 0 && m_particles->rows() != m_nbMesh.size())
            throw std::invalid_argument(std::string("In ") + where + ": particles have " +
                                        std::to_string(m_particles->rows()) + " rows, the mesh has " +
                                        std::to_string(m_nbMesh.size()) + " dimensions");
        requireFiniteParticles(*m_particles, where);
        // The lease ends with this block, so the buffers return to the pool even if the mesh
        // cutting throws.
        const LeasedMeshScratch scratch;
        buildMeshAndSimToCell(*m_particles, m_nbMesh, m_simToCell, m_cellBounds, m_mesh1D, *scratch);
        m_nbCell = static_cast<int>(m_cellBounds.cols());
    }
    fillCellLists();
}

// Reads only `m_simToCell` and the number of cells, so it can also be run after simulations
// changed cell while the bounds stayed. Every entry must lie in [0, number of cells), as it is
// used as an index without a check.
void LocalRegression::fillCellLists() {
    // A counting sort by blocks of simulations: every block counts its
    // simulations per cell, then writes them from its own offset in every
    // cell, so that the simulations of a cell stay in increasing order.
    const int nbCell = isOnMeanPath() ? 1 : m_nbCell;
    const Eigen::Index nbSimul = m_simToCell.size();
    // The same `blocks` object drives both passes: a simulation must be written by the block that
    // counted it, otherwise the offsets would not match.
    const detail::SimulationBlocks blocks(nbSimul, nbCell);
    // One row of counters per block, reset to zero because the first pass increments them.
    m_cellOffsets.assign(static_cast<size_t>(nbCell) * blocks.size(), 0);
    int* offsets = m_cellOffsets.data();
    const int* simToCell = m_simToCell.data();
    blocks.run([&](Eigen::Index block, Eigen::Index first, Eigen::Index last) {
        int* count = offsets + block * nbCell;
        for (Eigen::Index is = first; is < last; ++is)
            ++count[simToCell[is]];
    });
    m_cellStart.resize(static_cast<size_t>(nbCell) + 1);
    // Turns counts into starting places, cell by cell and, within a cell, block by block. With
    // counts {2, 1} in block 0 and {1, 3} in block 1, cell 0 starts at 0 and 2, cell 1 at 3 and 4,
    // and `m_cellStart` becomes {0, 3, 7}.
    int start = 0;
    for (int c = 0; c < nbCell; ++c) {
        m_cellStart[c] = start;
        for (Eigen::Index block = 0; block < blocks.size(); ++block) {
            int& offset = offsets[block * nbCell + c];
            const int count = offset;
            offset = start;
            start += count;
        }
    }
    // The extra last entry closes the last cell, so that cell c always spans `m_cellStart[c]` to
    // `m_cellStart[c + 1]`.
    m_cellStart[nbCell] = start;
    // The counts add up to `nbSimul`, so the second pass writes every slot and no initial value
    // matters.
    resizeScratch(m_simulOfCell, static_cast<size_t>(nbSimul));
    int* simulOfCell = m_simulOfCell.data();
    // Blocks write to disjoint slots and need no lock. This pass advances the offsets, so
    // afterwards they no longer hold the starting places.
    blocks.run([&](Eigen::Index block, Eigen::Index first, Eigen::Index last) {
        int* cursor = offsets + block * nbCell;
        for (Eigen::Index is = first; is < last; ++is)
            simulOfCell[cursor[simToCell[is]]++] = static_cast<int>(is);
    });
}

std::string LocalRegression::qualifiedName(const char* method) const {
    return std::string(className()) + "::" + method;
}

// Tests first so that the qualified name is built only when there is something to report.
void LocalRegression::requireSimulations(const char* method) const {
    if (!hasParticles())
        requireParticles(qualifiedName(method).c_str());
}

// Compares with the numbers of meshes: a regressor given only those numbers holds no arrays yet
// and is refused.
void LocalRegression::requireMeshes(const char* method) const {
    if (static_cast<Eigen::Index>(m_mesh1D.size()) != m_nbMesh.size())
        throw std::invalid_argument("In " + qualifiedName(method) + ": the regressor has no meshes");
}

// Stricter than `requireMeshes`: a regressor made from stored meshes has the arrays but no bounds,
// and fails here.
void LocalRegression::requireCells(const char* method) const {
    if (m_cellBounds.cols() != m_nbCell || m_cellBounds.rows() != m_nbMesh.size())
        throw std::invalid_argument("In " + qualifiedName(method) + ": the regressor has no cells");
}

// Surplus interpolators are accepted; only the first `needed` are tested for null.
void LocalRegression::requireInterpolators(const char* method, const InterpolatorVector& interpolators) const {
    const int needed = getNumberOfFunction();
    if (static_cast<int>(interpolators.size()) < needed)
        throw std::invalid_argument("In " + qualifiedName(method) + ": " + std::to_string(interpolators.size()) +
                                    " interpolators for " + std::to_string(needed) + " coefficients");
    for (int k = 0; k < needed; ++k)
        if (!interpolators[k])
            throw std::invalid_argument("In " + qualifiedName(method) + ": interpolator " + std::to_string(k) +
                                        " is null");
}

void LocalRegression::requireCoordinates(const char* method, Eigen::Index nbCoordinates) const {
    // Without numbers of meshes (on the mean path) the particles give the dimension.
    const Eigen::Index nbDim = pointDimension(m_nbMesh.size());
    // A negative dimension means that neither meshes nor particles fix one, and then any point is
    // accepted.
    if (nbDim >= 0)
        requireCoordinatesPerDimension(nbCoordinates, nbDim, className(), method);
}

// Particles come first, so a regressor without any reports that rather than a wrong number of
// values.
void LocalRegression::requireValues(const char* method, Eigen::Index nbValues) const {
    requireSimulations(method);
    requireValuesPerSimulation(nbValues, className(), method);
}

void LocalRegression::requireCoefficients(const char* method, Eigen::Index nbCoefficients) const {
    requireCoefficientsPerFunction(nbCoefficients, isOnMeanPath(), className(), method);
}

Eigen::ArrayXXd LocalRegression::fitCellsColumns(const ColumnValues& values) const {
    const Eigen::ArrayXXd transposed = values.transpose();
    return fitCells(transposed);
}

// `fitCellsColumns` gives functions x coefficients; the transpose returns one column per function,
// like the input.
Eigen::ArrayXXd LocalRegression::fitColumns(const ColumnValues& values) const {
    requireValues("getCoordBasisFunctionMultipleColumns", values.rows());
    if (isOnMeanPath())
        return fitTransposedCopy(values);
    return fitCellsColumns(values).transpose();
}

// Installs the new flag and particles first, since `rebuildCells` reads both from the members. The
// previous particles are held by a shared pointer meanwhile, so they can be put back.
void LocalRegression::updateSimulations(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles) {
    const std::shared_ptr<Eigen::ArrayXXd> previous = m_particles;
    const bool previousMeanOnly = m_meanOnly;
    setFlagAndParticles(meanOnly, particles);
    try {
        rebuildCells(qualifiedName("updateSimulations").c_str());
    } catch (const std::invalid_argument&) {
        // Refused before any cell changed: the regressor stays as it was.
        setFlagAndParticles(previousMeanOnly, previous);
        throw;
    }
    // Must follow the rebuild, because the hook derives its data from the new cells.
    if (!isOnMeanPath())
        updateCellData();
}

Eigen::ArrayXd LocalRegression::getCoordBasisFunction(const Eigen::ArrayXd& values) const {
    requireValues("getCoordBasisFunction", values.size());
    if (isOnMeanPath())
        return meanCoordBasisFunction(values);
    // The vector is viewed as a single function, so one hook serves both the single and the
    // multiple fits.
    return fitCells(rowView(values)).row(0).transpose();
}

Eigen::ArrayXXd LocalRegression::getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const {
    requireValues("getCoordBasisFunctionMultiple", values.cols());
    if (isOnMeanPath())
        return meanCoordBasisFunctionMultiple(values);
    return fitCells(values);
}

// Fits, then evaluates the fit at the same simulations; the one check at the top covers both
// hooks.
Eigen::ArrayXd LocalRegression::getAllSimulations(const Eigen::ArrayXd& values) const {
    requireValues("getAllSimulations", values.size());
    if (isOnMeanPath())
        return meanAllSimulations(values);
    return valuesAtSimulations(fitCells(rowView(values)).row(0).transpose());
}

Eigen::ArrayXXd LocalRegression::getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const {
    requireValues("getAllSimulationsMultiple", values.cols());
    if (isOnMeanPath())
        return meanAllSimulationsMultiple(values);
    return valuesAtSimulationsMultiple(fitCells(values));
}

Eigen::ArrayXd LocalRegression::reconstruction(const Eigen::ArrayXd& coefficients) const {
    requireCoefficients("reconstruction", coefficients.size());
    // Tested before the particles are required: the mean path needs only a length, taken from
    // `m_simToCell`, which is 0 when no simulations are held.
    if (isOnMeanPath())
        return meanReconstruction(coefficients, static_cast<int>(m_simToCell.size()));
    requireSimulations("reconstruction");
    return valuesAtSimulations(coefficients);
}

Eigen::ArrayXXd LocalRegression::reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const {
    requireCoefficients("reconstructionMultiple", coefficients.cols());
    if (isOnMeanPath())
        return meanReconstructionMultiple(coefficients, static_cast<int>(m_simToCell.size()));
    requireSimulations("reconstructionMultiple");
    return valuesAtSimulationsMultiple(coefficients);
}

Eigen::ArrayXXd LocalRegression::reconstructionMultipleRange(const Eigen::ArrayXXd& coefficients,
                                                             const int& firstSimul, const int& nbSimul) const {
    // The range is checked on the mean path too; `rebuildCells` sizes `m_simToCell` there as well,
    // so the count is meaningful.
    checkSimulationRange(firstSimul, nbSimul, m_simToCell.size(), qualifiedName("reconstructionMultipleRange").c_str());
    requireCoefficients("reconstructionMultipleRange", coefficients.cols());
    if (isOnMeanPath())
        return meanReconstructionMultiple(coefficients, nbSimul);
    requireSimulations("reconstructionMultipleRange");
    return valuesAtSimulationRange(coefficients, firstSimul, nbSimul);
}

double LocalRegression::reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const {
    requireCoefficients("reconstructionASim", coefficients.size());
    // The mean is the same for every simulation, so `isim` plays no part here.
    if (isOnMeanPath())
        return meanValue(coefficients);
    requireSimulations("reconstructionASim");
    if (isim < 0 || isim >= m_simToCell.size())
        throw std::out_of_range("In " + qualifiedName("reconstructionASim") + ": simulation " + std::to_string(isim) +
                                ", the regressor has " + std::to_string(m_simToCell.size()) + " simulations");
    return valueAtSimulation(isim, coefficients);
}

// Asks for no particles, only meshes, and only off the mean path. The size of the point is checked
// before the branch, so a wrong dimension is refused on both paths.
double LocalRegression::getValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const {
    requireCoefficients("getValue", coefficients.size());
    requireCoordinates("getValue", coordinates.size());
    if (isOnMeanPath())
        return meanValue(coefficients);
    requireMeshes("getValue");
    return valueAtPoint(coordinates, coefficients);
}

// As `getValue`, but the coefficients come from the interpolators at `stockPoint`, so their number
// and presence are checked in place of a coefficient array.
double LocalRegression::getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                                  const InterpolatorVector& interpolators) const {
    requireInterpolators("getAValue", interpolators);
    requireCoordinates("getAValue", coordinates.size());
    if (isOnMeanPath())
        return meanAValue(stockPoint, interpolators);
    requireMeshes("getAValue");
    return valueFromInterpolators(coordinates, stockPoint, interpolators);
}

} // namespace Murvex
