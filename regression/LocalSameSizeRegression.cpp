/*
 * Turns a regular grid and a set of particles into a cell number per simulation plus a compact
 * list of the simulations inside, and routes fits and evaluations through them. Control goes one
 * way: the grid is checked, the particles are attached, their shape is checked, the cells are
 * assigned, and the derived class then builds its per-cell data. The fitting and evaluating
 * methods check sizes first, then branch on the mean flag: the mean path uses inherited helpers,
 * the other calls the hooks of the derived class. Particles and points are located by the same
 * formula, so that fit and evaluation agree on cells.
 */
#include "regression/LocalSameSizeRegression.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/HugePages.h"
#include "regression/LocalRegressionBlocksDetail.h"

namespace Murvex {

namespace {

// The cell of d coordinates, or -1 outside the grid: in every dimension the
// integer part of (x - low) / step, which must lie in [0, nbStep). The upper
// face is outside and NaN fails both comparisons. Dim > 0 fixes d at compile
// time; there is no branch, so that a loop over particles pipelines its
// divisions.
template <int Dim, class Count>
inline int cellOfCoordinates(const double* x, int nbDim, const double* low, const double* step,
                             const Count* nbStep) {
    // With d equal to 0 the loop does not run and the result is cell 0, which matches a grid
    // without dimension having one cell.
    const int d = Dim > 0 ? Dim : nbDim;
    bool inside = true;
    int cell = 0;
    int stride = 1;
    for (int id = 0; id < d; ++id) {
        // With low (0, 10), step (0.5, 2) and nbStep (4, 3), the point (1.25, 12.4) gives r = 2.5
        // then 1.2, hence cell 2 * 1 + 1 * 4 = 6. The coordinate x_0 = 2 gives r = 4, which is not
        // below 4, hence -1.
        const double r = (x[id] - low[id]) / step[id];
        const double count = static_cast<double>(nbStep[id]);
        // This has to precede the conversion below: converting NaN or an out-of-range double to
        // int is undefined, so once a dimension fails, 0 is converted instead. The & operators
        // evaluate both sides, where && could bring in a branch.
        inside = inside & (r >= 0.) & (r < count);
        // Truncation is the integer part of r inside, where r >= 0.
        cell += static_cast<int>(inside ? r : 0.) * stride;
        // The stride ends as the number of cells, which fits an int because sameSizeGridFault
        // bounds it.
        stride *= static_cast<int>(count);
    }
    return inside ? cell : -1;
}

// A step as the messages show it: "0.5", "-1", "nan".
std::string numberText(double x) {
    // std::to_string would print a fixed six decimals, showing 0.5 as 0.500000 and a tiny negative
    // step such as -1e-9 as -0.000000, which would hide the reason for the refusal.
    std::ostringstream text;
    text << x;
    return text.str();
}

} // namespace

std::string sameSizeGridFault(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                              const Eigen::ArrayXi& nbStep, long long nbPerCell) {
    // Lengths come first because the loop below indexes all three arrays with the same id.
    if (step.size() != lowValues.size() || nbStep.size() != lowValues.size())
        return "lower corner, step and numbers of steps have " + std::to_string(lowValues.size()) + ", " +
               std::to_string(step.size()) + " and " + std::to_string(nbStep.size()) +
               " entries, expected equal lengths";
    // The division moves the per-cell factor to the limit: with 4 entries per cell the limit is
    // 2147483647 / 4 = 536870911 cells, so a 30000 x 20000 grid is refused although its 600000000
    // cells would fit an int. An nbPerCell of 0 or less counts as 1.
    const long long limit = std::numeric_limits<int>::max() / (nbPerCell > 0 ? nbPerCell : 1);
    long long nbCell = 1;
    for (Eigen::Index id = 0; id < nbStep.size(); ++id) {
        if (nbStep(id) < 1)
            return std::to_string(nbStep(id)) + " steps in dimension " + std::to_string(id) + ", expected at least 1";
        // A NaN corner would put every particle outside the grid.
        if (!std::isfinite(lowValues(id)))
            return "lower corner " + numberText(lowValues(id)) + " in dimension " + std::to_string(id) +
                   ", expected a finite number";
        // Written so that a NaN step is refused as well.
        if (!(step(id) > 0.))
            return "step " + numberText(step(id)) + " in dimension " + std::to_string(id) +
                   ", expected above 0";
        // This cannot overflow: the product so far is at most the limit, itself at most the
        // largest int, and it is multiplied by another int, so it stays below 2^62. Testing after
        // every dimension keeps that true for any number of dimensions.
        nbCell *= nbStep(id);
        if (nbCell > limit)
            return "the grid has more than " + std::to_string(limit) + " cells";
    }
    return std::string();
}

LocalSameSizeRegression::LocalSameSizeRegression() : BaseRegression(), m_nbCell(1) {}

LocalSameSizeRegression::LocalSameSizeRegression(const bool& meanOnly, const Eigen::ArrayXd& lowValues,
                                                 const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep,
                                                 long long nbPerCell)
    : BaseRegression(meanOnly), m_lowValues(lowValues), m_step(step), m_nbStep(nbStep), m_nbCell(1) {
    // The text comes back without a prefix, so that the caller decides how to report it; here it
    // becomes an exception before any cell is counted.
    const std::string fault = sameSizeGridFault(lowValues, step, nbStep, nbPerCell);
    if (!fault.empty())
        throw std::invalid_argument("In LocalSameSizeRegression::LocalSameSizeRegression: " + fault);
    // Computed only after the check, since an int product could overflow on a refused grid. The
    // product of no entries is 1.
    m_nbCell = nbStep.prod();
}

// Delegation runs the grid checks before the particles are looked at. The derived constructor has
// to build its own per-cell data afterwards: updateCellData is pure virtual here and is not
// called.
LocalSameSizeRegression::LocalSameSizeRegression(const bool& meanOnly,
                                                 const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                                 const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                                 const Eigen::ArrayXi& nbStep, long long nbPerCell)
    : LocalSameSizeRegression(meanOnly, lowValues, step, nbStep, nbPerCell) {
    setFlagAndParticles(meanOnly, particles);
    if (meanOnly) {
        // Keeps one entry per simulation, all marked outside, while the list of pairs stays empty.
        m_simToCell = Eigen::ArrayXi::Constant(m_particles->cols(), -1);
        return;
    }
    // The name is spelled out because className() is pure virtual and the derived part does not
    // exist yet during this constructor; checkParticles would call it.
    checkParticleShape("LocalSameSizeRegression::LocalSameSizeRegression");
    assignParticlesToCells(*m_particles);
}

// Expects particles with one row per grid dimension and a number of columns that fits an int;
// neither is tested here, so checkParticleShape has to run first. The first pass locates and
// counts, a running sum gives every block its own range of pairs, and the second pass fills those
// ranges.
void LocalSameSizeRegression::assignParticlesToCells(const Eigen::ArrayXXd& particles) {
    const Eigen::Index nbSimul = particles.cols();
    const int nbDim = static_cast<int>(m_lowValues.size());
    // An unchanged number of simulations keeps the buffer. The advice follows the resize, which
    // can move the storage, and precedes the loop that writes it.
    if (m_simToCell.size() != nbSimul) {
        m_simToCell.resize(nbSimul);
        adviseHugePagesOf(m_simToCell);
    }
    // Local copies, as doubles: the stores of the loop cannot change them.
    const std::vector<double> low(m_lowValues.data(), m_lowValues.data() + nbDim);
    const std::vector<double> step(m_step.data(), m_step.data() + nbDim);
    const std::vector<double> nbStep(m_nbStep.data(), m_nbStep.data() + nbDim);
    // Every block of simulations finds its cells and counts those inside,
    // then writes its pairs after those of the blocks before: the pairs stay
    // in increasing simulation order.
    const detail::SimulationBlocks blocks(nbSimul);
    // One entry more than there are blocks: block b stores its count at b + 1, so that entry 0
    // stays 0 and no two blocks write the same entry.
    std::vector<Eigen::Index> placeOfBlock(static_cast<size_t>(blocks.size()) + 1, 0);
    int* simToCell = m_simToCell.data();
    // Dimensions 1 to 3 get a loop of fixed length; for others the constant is 0 and
    // cellOfCoordinates falls back to nbDim.
    detail::withDimension(nbDim, [&](auto dim) {
        blocks.run([&](Eigen::Index block, Eigen::Index first, Eigen::Index last) {
            // The array is column-major, so the coordinates of a simulation are contiguous and
            // simulation `first` starts nbDim * first entries in.
            const double* x = particles.data() + first * nbDim;
            Eigen::Index nbInside = 0;
            for (Eigen::Index is = first; is < last; ++is, x += nbDim) {
                const int cell =
                    cellOfCoordinates<decltype(dim)::value>(x, nbDim, low.data(), step.data(), nbStep.data());
                simToCell[is] = cell;
                nbInside += cell >= 0 ? 1 : 0;
            }
            placeOfBlock[block + 1] = nbInside;
        });
    });
    // Turns counts into start positions: counts 3, 0, 2 are stored as 0, 3, 0, 2 and become 0, 3,
    // 3, 5. Block b then owns the pairs from entry b up to entry b + 1, and the last entry is the
    // total.
    for (Eigen::Index block = 0; block < blocks.size(); ++block)
        placeOfBlock[block + 1] += placeOfBlock[block];
    resizeScratch(m_simAndCell, static_cast<size_t>(placeOfBlock.back()));
    SimAndCell* pairs = m_simAndCell.data();
    blocks.run([&](Eigen::Index block, Eigen::Index first, Eigen::Index last) {
        // Each pair is written without a branch: a simulation outside leaves
        // a pair that the next one inside overwrites, and the loop ends with
        // the block's last pair inside.
        Eigen::Index at = placeOfBlock[block];
        const Eigen::Index end = placeOfBlock[block + 1];
        // Testing at < end matters as much as the simulation bound: once the last inside pair is
        // written, a further outside simulation would write into the next block's range or past
        // the array. With cells 3, -1, 5 from position 0, {0, 3} goes to 0, {1, -1} to 1, and {2,
        // 5} replaces it at 1.
        for (Eigen::Index is = first; is < last && at < end; ++is) {
            const int cell = simToCell[is];
            pairs[at] = {static_cast<int>(is), cell};
            at += cell >= 0 ? 1 : 0;
        }
    });
}

int LocalSameSizeRegression::cellOfPoint(const Eigen::ArrayXd& point) const {
    checkCoordinates(point.size(), "cellOfPoint");
    // Dimension 0 selects the loop of run-time length; one point does not justify the dispatch of
    // the particle loop.
    return cellOfCoordinates<0>(point.data(), static_cast<int>(point.size()), m_lowValues.data(), m_step.data(),
                                m_nbStep.data());
}

// The index k is not tested against the length, so callers have to do that first, as getAValue
// does. The message names getAValue whatever the caller.
const InterpolatorSpectral& LocalSameSizeRegression::interpolatorAt(const InterpolatorVector& interpolators,
                                                                     Eigen::Index k) const {
    if (!interpolators[k])
        throw std::invalid_argument("In " + qualifiedName("getAValue") + ": interpolator " + std::to_string(k) +
                                    " is null");
    return *interpolators[k];
}

Eigen::ArrayXXd LocalSameSizeRegression::cellCorners() const {
    const Eigen::Index nbDim = m_lowValues.size();
    Eigen::ArrayXXd corners(nbDim, m_nbCell);
    for (int c = 0; c < m_nbCell; ++c) {
        // Undoes the numbering of cellOfCoordinates by taking remainders, dimension 0 first. With
        // nbStep (4, 3), cell 6 gives index 6 % 4 = 2 and rest 1, then index 1; with low (0, 10)
        // and step (0.5, 2) its corner is (1, 12).
        int rest = c;
        for (Eigen::Index id = 0; id < nbDim; ++id) {
            const int index = rest % m_nbStep(id);
            rest /= m_nbStep(id);
            corners(id, c) = m_lowValues(id) + index * m_step(id);
        }
    }
    return corners;
}

std::string LocalSameSizeRegression::qualifiedName(const char* method) const {
    return std::string(className()) + "::" + method;
}

void LocalSameSizeRegression::checkParticles(const char* method) const {
    checkParticleShape(qualifiedName(method));
}

void LocalSameSizeRegression::checkParticleShape(const std::string& where) const {
    // The mean does not use coordinates, so the shape of the particles is left unchecked on that
    // path.
    if (m_meanOnly || !hasParticles())
        return;
    if (m_particles->rows() != m_lowValues.size())
        throw std::invalid_argument("In " + where + ": particles have " + std::to_string(m_particles->rows()) +
                                    " rows, the grid has " + std::to_string(m_lowValues.size()) + " dimensions");
    // Simulations are numbered with ints in the pairs.
    if (m_particles->cols() > std::numeric_limits<int>::max())
        throw std::invalid_argument("In " + where + ": " + std::to_string(m_particles->cols()) +
                                    " simulations, at most " + std::to_string(std::numeric_limits<int>::max()));
}

void LocalSameSizeRegression::checkValues(Eigen::Index nbValues, const char* method) const {
    // Presence is tested before the count, which is compared with the number of simulations.
    requireParticles(qualifiedName(method).c_str());
    requireValuesPerSimulation(nbValues, className(), method);
}

void LocalSameSizeRegression::checkCoefficients(Eigen::Index nbCoefficients, const char* method) const {
    requireCoefficientsPerFunction(nbCoefficients, m_meanOnly, className(), method);
}

void LocalSameSizeRegression::checkCoordinates(Eigen::Index nbCoordinates, const char* method) const {
    requireCoordinatesPerDimension(nbCoordinates, m_lowValues.size(), className(), method);
}

template <class Result>
Result LocalSameSizeRegression::evaluate(const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) const {
    // This general form suits a vector result, built from a single size; the entries are not
    // initialised, which relies on valuesAtSimulations writing all of them.
    Result result(coefficients.rows() * m_particles->cols());
    valuesAtSimulations(coefficients, result.data());
    return result;
}

// A two-dimensional array needs rows and columns at construction, hence a separate form. Its
// column-major storage is the layout valuesAtSimulations writes.
template <>
Eigen::ArrayXXd LocalSameSizeRegression::evaluate<Eigen::ArrayXXd>(
    const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) const {
    Eigen::ArrayXXd result(coefficients.rows(), m_particles->cols());
    valuesAtSimulations(coefficients, result.data());
    return result;
}

template <class Result>
Result LocalSameSizeRegression::reconstruct(const Eigen::Ref<const Eigen::ArrayXXd>& coefficients,
                                            const char* method) const {
    checkCoefficients(coefficients.cols(), method);
    // evaluate dereferences the particles without a test, so this has to come before it.
    requireParticles(qualifiedName(method).c_str());
    return evaluate<Result>(coefficients);
}

void LocalSameSizeRegression::updateSimulations(const bool& meanOnly,
                                                const std::shared_ptr<Eigen::ArrayXXd>& particles) {
    // Taken before the members are replaced; the shared pointer also keeps the old particles alive
    // until the new ones are accepted. The cells need no copy, as they are rebuilt only after the
    // check.
    const std::shared_ptr<Eigen::ArrayXXd> previous = m_particles;
    const bool previousMeanOnly = m_meanOnly;
    setFlagAndParticles(meanOnly, particles);
    try {
        checkParticles("updateSimulations");
    } catch (...) {
        // A refused update leaves the regressor as it was.
        setFlagAndParticles(previousMeanOnly, previous);
        throw;
    }
    if (meanOnly) {
        // The cells are not used on the mean path; none refers to old particles.
        m_simAndCell.clear();
        m_simToCell = Eigen::ArrayXi::Constant(m_particles->cols(), -1);
        return;
    }
    assignParticlesToCells(*m_particles);
    // Must follow the assignment, because the derived class rebuilds its data from the new pairs.
    updateCellData();
}

Eigen::ArrayXd LocalSameSizeRegression::getCoordBasisFunction(const Eigen::ArrayXd& values) const {
    checkValues(values.size(), "getCoordBasisFunction");
    if (m_meanOnly)
        return meanCoordBasisFunction(values);
    // The vector is fitted as a single function, and the one row of coefficients is transposed
    // back to a column.
    return fitCells(rowView(values)).row(0).transpose();
}

Eigen::ArrayXXd LocalSameSizeRegression::getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const {
    checkValues(values.cols(), "getCoordBasisFunctionMultiple");
    if (m_meanOnly)
        return meanCoordBasisFunctionMultiple(values);
    return fitCells(values);
}

Eigen::ArrayXd LocalSameSizeRegression::getAllSimulations(const Eigen::ArrayXd& values) const {
    checkValues(values.size(), "getAllSimulations");
    if (m_meanOnly)
        return meanAllSimulations(values);
    // Fits, then evaluates the coefficients at the same particles; a simulation outside the grid
    // gets 0, not its own value.
    return evaluate<Eigen::ArrayXd>(fitCells(rowView(values)));
}

Eigen::ArrayXXd LocalSameSizeRegression::getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const {
    checkValues(values.cols(), "getAllSimulationsMultiple");
    if (m_meanOnly)
        return meanAllSimulationsMultiple(values);
    return evaluate<Eigen::ArrayXXd>(fitCells(values));
}

Eigen::ArrayXd LocalSameSizeRegression::reconstruction(const Eigen::ArrayXd& coefficients) const {
    if (m_meanOnly) {
        checkCoefficients(coefficients.size(), "reconstruction");
        // The mean path returns before `reconstruct`, so its own coefficient check is needed
        // above.
        return meanReconstruction(coefficients, getNbSimul());
    }
    return reconstruct<Eigen::ArrayXd>(rowView(coefficients), "reconstruction");
}

Eigen::ArrayXXd LocalSameSizeRegression::reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const {
    if (m_meanOnly) {
        checkCoefficients(coefficients.cols(), "reconstructionMultiple");
        return meanReconstructionMultiple(coefficients, getNbSimul());
    }
    return reconstruct<Eigen::ArrayXXd>(coefficients, "reconstructionMultiple");
}

double LocalSameSizeRegression::reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const {
    checkCoefficients(coefficients.size(), "reconstructionASim");
    if (m_meanOnly)
        return meanValue(coefficients);
    // The bound is the cell table, which is empty when only a grid was given: every index is then
    // refused before the particles are dereferenced. The mean path has returned by now, so it does
    // not test isim.
    if (isim < 0 || isim >= m_simToCell.size())
        throw std::out_of_range("In " + qualifiedName("reconstructionASim") + ": simulation " + std::to_string(isim) +
                                " is outside [0, " + std::to_string(m_simToCell.size()) + ")");
    const int cell = m_simToCell(isim);
    return cell < 0 ? 0. : valueAtPoint(m_particles->data() + static_cast<Eigen::Index>(isim) * m_particles->rows(),
                                        cell, coefficients);
}

double LocalSameSizeRegression::getValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const {
    checkCoefficients(coefficients.size(), "getValue");
    checkCoordinates(coordinates.size(), "getValue");
    if (m_meanOnly)
        return meanValue(coefficients);
    // Only the grid and the coefficients are used, so off the mean path this works without
    // particles. The cell must be tested before use, as -1 is not a valid cell for the hook.
    const int cell = cellOfPoint(coordinates);
    return cell < 0 ? 0. : valueAtPoint(coordinates.data(), cell, coefficients);
}

double LocalSameSizeRegression::getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                                          const InterpolatorVector& interpolators) const {
    const int needed = getNumberOfFunction();
    // Extra interpolators are accepted; only too few are refused, before any is indexed.
    if (static_cast<int>(interpolators.size()) < needed)
        throw std::invalid_argument("In " + qualifiedName("getAValue") + ": " + std::to_string(interpolators.size()) +
                                    " interpolators for " + std::to_string(needed) + " coefficients");
    checkCoordinates(coordinates.size(), "getAValue");
    if (m_meanOnly)
        return interpolatorAt(interpolators, 0).apply(stockPoint);
    const int cell = cellOfPoint(coordinates);
    return cell < 0 ? 0. : valueFromInterpolators(coordinates.data(), cell, stockPoint, interpolators);
}

} // namespace Murvex
