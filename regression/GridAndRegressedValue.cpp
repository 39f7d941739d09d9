/*
 * Fits or adopts one spectral interpolator per regression coefficient, then evaluates the
 * regressed function at a stock point and regressor coordinates. Whichever constructor supplies
 * interpolators ends in `gatherCoefficients`, which settles once how stock points are located and
 * which coefficient table goes with that choice. `getValue` only reads this state: it tries the
 * single-location route, through `kernelValue` or `interpolateCoefficients`, and falls back on the
 * regressor's `getAValue` when that route returns false. The location, the table and the
 * interpolators have to agree, so a change to the interpolators requires gathering again.
 */
#include "regression/GridAndRegressedValue.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "grids/GeneralSpaceGrid.h"
#include "grids/GridChecks.h"
#include "grids/Interpolator.h"
#include "grids/LegendreInterpolatorSpectral.h"
#include "grids/LinearInterpolator.h"
#include "grids/LinearInterpolatorSpectral.h"
#include "grids/RegularLegendreGrid.h"
#include "grids/RegularSpaceGrid.h"
#include "grids/sparse/SparseInterpolationDetail.h"
#include "grids/sparse/SparseInterpolatorSpectral.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "regression/CoefficientChecksDetail.h"
#include "regression/ColumnValuesFit.h"
#include "regression/LocalRegression.h"
#include "regression/kernel/LocalGridKernelRegression.h"

namespace Murvex {

// Neither pointer is checked and nothing is gathered: the location stays `eachInterpolator`, and
// `getValue` throws as long as the interpolator list is empty.
GridAndRegressedValue::GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid,
                                             const std::shared_ptr<BaseRegression>& condExp)
    : m_grid(grid), m_condExp(condExp) {}

GridAndRegressedValue::GridAndRegressedValue(const std::shared_ptr<BaseRegression>& condExp) : m_condExp(condExp) {}

GridAndRegressedValue::GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid,
                                             const std::shared_ptr<BaseRegression>& condExp,
                                             const ColumnValues& values)
    : m_grid(grid), m_condExp(condExp) {
    // Comes first because the checks below dereference both pointers.
    requireGridAndRegressor();
    const char* where = "GridAndRegressedValue::GridAndRegressedValue";
    // Both shapes are checked before the regression: a grid of 50 points and a regressor on 1000
    // simulations take values of 1000 rows and 50 columns.
    requireOneValuePerPoint(*m_grid, values.cols(), where);
    detail::requireValuesOfSimulations(*m_condExp, values.rows(), where);
    Eigen::ArrayXXd coefficients = m_condExp->getCoordBasisFunctionMultipleColumns(values);
    // The fit returns one row per coefficient and one column per grid point, while this check
    // takes one row per fitted column, hence the transpose.
    detail::requireFittedCoefficients(*m_condExp, coefficients.transpose(), values.cols(), where);
    setCoefficients(std::move(coefficients));
}

GridAndRegressedValue::GridAndRegressedValue(const ContinuationValue& value)
    : m_grid(value.getGrid()), m_condExp(value.getCondExp()) {
    // The members are copied from `value` unchecked, so a null grid or regressor is refused here,
    // before `setCoefficients` dereferences the grid.
    requireGridAndRegressor();
    setCoefficients(value.getValues());
}

GridAndRegressedValue::GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid,
                                             const std::shared_ptr<BaseRegression>& condExp,
                                             const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators)
    : m_grid(grid), m_condExp(condExp), m_interpolators(interpolators) {
    // Null pointers are accepted here, unlike in the two constructors that build interpolators: a
    // null grid, regressor or interpolator makes `locationOfInterpolators` answer
    // `eachInterpolator`.
    gatherCoefficients();
}

void GridAndRegressedValue::requireGridAndRegressor() const {
    if (!m_grid)
        throw std::invalid_argument("In GridAndRegressedValue::GridAndRegressedValue: the grid is null");
    if (!m_condExp)
        throw std::invalid_argument("In GridAndRegressedValue::GridAndRegressedValue: the regressor is null");
}

void GridAndRegressedValue::setCoefficients(Eigen::ArrayXXd coefficients) {
    // Row k: coefficient k at every grid point.
    m_interpolators.reserve(coefficients.rows());
    // With 6 coefficients on 50 points this makes 6 interpolators, each from a row turned into a
    // column of 50 nodal values.
    for (Eigen::Index k = 0; k < coefficients.rows(); ++k)
        m_interpolators.push_back(m_grid->createInterpolatorSpectral(coefficients.row(k).transpose()));
    // Moved only after the loop above has read every row, and before gathering, which keeps this
    // table for the linear locations.
    m_coefficients = std::move(coefficients);
    gatherCoefficients();
}

namespace {

// The regressors take the coefficients as an Eigen::ArrayXd: each thread
// keeps one per size and reuses it from call to call. A call that comes back
// here while the buffer is lent (a regressor evaluating another value) gets
// one of its own.
class CoefficientBuffer {
public:
    explicit CoefficientBuffer(Eigen::Index size) {
        Pool& pool = threadPool();
        // A nested call must not touch the pool: adding a buffer of another size could reallocate
        // the vector and leave the outer call's reference dangling.
        if (pool.lent) {
            m_own.resize(size);
            m_buffer = &m_own;
            return;
        }
        for (Eigen::ArrayXd& buffer : pool.buffers)
            if (buffer.size() == size)
                m_buffer = &buffer;
        if (m_buffer == nullptr) {
            // Growing the vector may move the other buffers, which is harmless at this point
            // because none of them is lent.
            pool.buffers.emplace_back(size);
            m_buffer = &pool.buffers.back();
        }
        // Set last, so that a failed allocation above leaves the pool available to the next call.
        pool.lent = true;
        m_lent = true;
    }
    ~CoefficientBuffer() {
        // A nested object that used `m_own` must leave the flag alone, since the outer call is
        // still using the pool.
        if (m_lent)
            threadPool().lent = false;
    }
    CoefficientBuffer(const CoefficientBuffer&) = delete;
    CoefficientBuffer& operator=(const CoefficientBuffer&) = delete;

    Eigen::ArrayXd& get() { return *m_buffer; }

private:
    struct Pool {
        std::vector<Eigen::ArrayXd> buffers;
        bool lent = false;
    };
    static Pool& threadPool() {
        thread_local Pool pool;
        return pool;
    }

    Eigen::ArrayXd* m_buffer = nullptr;
    Eigen::ArrayXd m_own;
    bool m_lent = false;
};

// Whether every interpolator is an `Interpolator` attached to `grid`.
template <class Interpolator, class Grid>
bool allAttachedTo(const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators, const Grid* grid) {
    for (const auto& interpolator : interpolators) {
        // The cast gives null for a null interpolator as well as for one of another type, so
        // either makes the answer false.
        const auto* own = dynamic_cast<const Interpolator*>(interpolator.get());
        // Grids are compared by address: an interpolator built on a separate grid with identical
        // points does not count as attached.
        if (own == nullptr || own->getGrid() != grid)
            return false;
    }
    return true;
}

} // namespace

GridAndRegressedValue::Location GridAndRegressedValue::locationOfInterpolators() const {
    // Locating once is only the same computation when the interpolators are
    // the held grid's own and the regressor's evaluation from interpolators is
    // its evaluation from the interpolated coefficients, as for the library's
    // regressors (a regressor written in Python keeps its own getAValue).
    // The kernel regressor asks for a few coefficients only: on a sparse
    // grid, applying their interpolators costs less than locating once for all.
    const bool kernel = dynamic_cast<const LocalGridKernelRegression*>(m_condExp.get()) != nullptr;
    // Excluding an empty list here matters twice: `allAttachedTo` would be true for it, and
    // `gatherCoefficients` sizes its table from interpolator 0.
    if (!m_grid || !m_condExp || m_interpolators.empty() ||
        !(kernel || dynamic_cast<const ColumnValuesFit*>(m_condExp.get())))
        return Location::eachInterpolator;
    const SpaceGrid* grid = m_grid.get();
    const auto nbPoints = static_cast<Eigen::Index>(grid->getNbPoints());
    const auto linearOn = [&](const FullGrid* full, Location location) {
        if (!allAttachedTo<LinearInterpolatorSpectral>(m_interpolators, full))
            return Location::eachInterpolator;
        // The table is read by grid point number, so every row needs exactly one value per point.
        // The static cast relies on the type check just above.
        for (const auto& interpolator : m_interpolators)
            if (static_cast<const LinearInterpolatorSpectral&>(*interpolator).getValues().size() != nbPoints)
                return Location::eachInterpolator;
        return location;
    };
    if (const auto* regular = dynamic_cast<const RegularSpaceGrid*>(grid))
        return linearOn(regular, Location::regular);
    if (const auto* general = dynamic_cast<const GeneralSpaceGrid*>(grid))
        return linearOn(general, Location::general);
    if (const auto* legendre = dynamic_cast<const RegularLegendreGrid*>(grid))
        return allAttachedTo<LegendreInterpolatorSpectral>(m_interpolators, legendre) ? Location::legendre
                                                                                       : Location::eachInterpolator;
    const auto* sparse = dynamic_cast<const SparseSpaceGrid*>(grid);
    if (!sparse || kernel || !allAttachedTo<SparseInterpolatorSpectral>(m_interpolators, sparse))
        return Location::eachInterpolator;
    // One table: every interpolator holds as many surpluses.
    const auto surplusOf = [&](const std::shared_ptr<InterpolatorSpectral>& interpolator) -> const Eigen::ArrayXd& {
        return static_cast<const SparseInterpolatorSpectral&>(*interpolator).getSurplus();
    };
    // For example, surplus counts of 129, 129 and 65 cannot share a rectangular table, and the
    // interpolators are then applied one by one.
    for (const auto& interpolator : m_interpolators)
        if (surplusOf(interpolator).size() != surplusOf(m_interpolators[0]).size())
            return Location::eachInterpolator;
    // The two kinds of sparse grid are told apart because `interpolateCoefficients` walks them
    // with different instantiations, only one of which takes a boundary neighbour table.
    if (dynamic_cast<const SparseSpaceGridBound*>(sparse))
        return Location::sparseBound;
    return dynamic_cast<const SparseSpaceGridNoBound*>(sparse) ? Location::sparseNoBound : Location::eachInterpolator;
}

void GridAndRegressedValue::gatherCoefficients() {
    // The location comes first: the switch below uses it to decide what `m_coefficients` must
    // hold.
    m_location = locationOfInterpolators();
    m_cellCoefficients = dynamic_cast<const LocalRegression*>(m_condExp.get()) != nullptr;
    m_kernelCorners = dynamic_cast<const LocalGridKernelRegression*>(m_condExp.get()) != nullptr;
    const auto nbCoefficients = static_cast<Eigen::Index>(m_interpolators.size());
    // Row k from what interpolator k holds.
    const auto fill = [&](auto rowOf) {
        // Interpolator 0 gives the number of columns. The locations that call `fill` guarantee
        // that it exists and that the others hold as many values.
        m_coefficients.resize(nbCoefficients, rowOf(0).size());
        for (Eigen::Index k = 0; k < nbCoefficients; ++k)
            m_coefficients.row(k) = rowOf(k).transpose();
    };
    const auto interpolator = [&](Eigen::Index k) -> const InterpolatorSpectral& { return *m_interpolators[k]; };
    switch (m_location) {
    case Location::regular:
    case Location::general: {
        // The table given to setCoefficients holds these values already.
        const auto nbPoints = static_cast<Eigen::Index>(m_grid->getNbPoints());
        // After `setCoefficients` the table already has this shape, for example 6 by 50, and is
        // kept. The constructor taking interpolators arrives with an empty table, which is filled
        // from their nodal values.
        if (m_coefficients.rows() != nbCoefficients || m_coefficients.cols() != nbPoints)
            fill([&](Eigen::Index k) -> const Eigen::ArrayXd& {
                return static_cast<const LinearInterpolatorSpectral&>(interpolator(k)).getValues();
            });
        return;
    }
    case Location::sparseBound:
    case Location::sparseNoBound:
        // Filled unconditionally: after `setCoefficients` the table holds nodal values, whereas
        // the sparse weights apply to surpluses.
        fill([&](Eigen::Index k) -> const Eigen::ArrayXd& {
            return static_cast<const SparseInterpolatorSpectral&>(interpolator(k)).getSurplus();
        });
        return;
    default:
        // Legendre interpolators are read directly through `valueAt`, and `eachInterpolator` needs
        // no table, so a table left by `setCoefficients` is released.
        m_coefficients.resize(0, 0);
    }
}

bool GridAndRegressedValue::interpolateCoefficients(const Eigen::ArrayXd& stockPoint,
                                                    Eigen::ArrayXd& coefficients) const {
    // The grid is dereferenced unchecked: `getValue` comes here only when the location is not
    // `eachInterpolator`, which implies a grid.
    const Eigen::Index nbDim = m_grid->getDimension();
    // Each corner or visited point adds its weight times its column, as
    // applyVec sums.
    const auto addCorner = [&](double weight, int ip) { coefficients += weight * m_coefficients.col(ip); };
    // The two helpers take their arguments in opposite orders, to suit the linear and the sparse
    // walkers. Passing the wrong one could go unnoticed, since int and double convert implicitly.
    // With weights 0.25 on point 3 and 0.75 on point 4, the result is 0.25 times column 3 plus
    // 0.75 times column 4, for all coefficients at once.
    const auto addPoint = [&](int ip, double weight) { coefficients += weight * m_coefficients.col(ip); };
    switch (m_location) {
    case Location::regular:
    case Location::general:
        if (stockPoint.size() != nbDim || nbDim > detail::kLocateOnStackDimensions) {
            // The grid's interpolator, which also refuses a point of another dimension.
            coefficients = m_grid->createInterpolator(stockPoint)->applyVec(m_coefficients);
            return true;
        }
        // The buffer is reused between calls and still holds the previous result, while the
        // helpers only add to it.
        coefficients.setZero();
        if (m_location == Location::regular)
            detail::forEachLinearWeight(static_cast<const RegularSpaceGrid&>(*m_grid), stockPoint, addCorner);
        else
            detail::forEachLinearWeight(static_cast<const GeneralSpaceGrid&>(*m_grid), stockPoint, addCorner);
        return true;
    case Location::legendre: {
        // Returning false sends `getValue` to `getAValue`, where a local regressor applies just
        // the interpolators of its cell.
        if (m_cellCoefficients || stockPoint.size() != nbDim || nbDim > LegendreInterpolatorSpectral::kLocateOnStackDimensions)
            return false;
        double legendre[LegendreInterpolatorSpectral::kLocateOnStackDimensions *
                        LegendreInterpolatorSpectral::kLegendreValuesPerDimension];
        const auto& grid = static_cast<const RegularLegendreGrid&>(*m_grid);
        // The mesh and the Legendre values depend on the stock point alone, so one call serves
        // every coefficient in the loop below.
        const int mesh = LegendreInterpolatorSpectral::locate(grid, stockPoint, legendre);
        for (Eigen::Index k = 0; k < coefficients.size(); ++k) {
            const auto& interpolator = static_cast<const LegendreInterpolatorSpectral&>(*m_interpolators[k]);
            coefficients(k) = interpolator.valueAt(legendre, mesh);
        }
        return true;
    }
    case Location::sparseBound: {
        if (m_cellCoefficients)
            return false;
        const auto& grid = static_cast<const SparseSpaceGridBound&>(*m_grid);
        coefficients.setZero();
        // When the walk returns false, a partial sum may remain in `coefficients`; `getValue` then
        // ignores the buffer.
        return detail::forEachSparseWeight<true>(grid, grid.boundaryNeighbourTable(), stockPoint, m_coefficients.cols(),
                                                 addPoint);
    }
    case Location::sparseNoBound:
        if (m_cellCoefficients)
            return false;
        coefficients.setZero();
        return detail::forEachSparseWeight<false>(static_cast<const SparseSpaceGrid&>(*m_grid), nullptr, stockPoint,
                                                  m_coefficients.cols(), addPoint);
    default:
        return false;
    }
}

namespace {

/// Coefficient k at a stock point from the weights of the grid points that
/// the linear interpolator uses, summed in its order from zero.
struct LinearCorners {
    const Eigen::ArrayXXd& coefficients;
    const double* weights;
    const int* points;
    int nbCorners;
    // Static with an untyped context, so that `kernelValue` can hand it to the regressor as a
    // plain function together with the address of a local object. The object only borrows the
    // table and the two arrays, which must outlive that call.
    static double at(const void* context, Eigen::Index k) {
        const auto& corners = *static_cast<const LinearCorners*>(context);
        // With weights 0.25 and 0.75 on points 3 and 4, and row k holding 10 and 20 there, the
        // result is 2.5 + 15 = 17.5.
        double coefficient = 0.;
        for (int ic = 0; ic < corners.nbCorners; ++ic)
            coefficient += corners.weights[ic] * corners.coefficients(k, corners.points[ic]);
        return coefficient;
    }
};

/// Coefficient k at a stock point located once on a Legendre grid.
struct LegendreAt {
    const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators;
    const double* legendre;
    int mesh;
    // Has the signature of `LinearCorners::at`, so both go through the same `getValueOf`. Only the
    // interpolator changes with k; the mesh and the Legendre values are those located once for the
    // stock point.
    static double at(const void* context, Eigen::Index k) {
        const auto& located = *static_cast<const LegendreAt*>(context);
        return static_cast<const LegendreInterpolatorSpectral&>(*located.interpolators[k])
            .valueAt(located.legendre, located.mesh);
    }
};

} // namespace

bool GridAndRegressedValue::kernelValue(const Eigen::ArrayXd& stockPoint, const Eigen::ArrayXd& coordinates,
                                        double& value) const {
    // This cast is unchecked and relies on `getValue` calling here only when `m_kernelCorners` is
    // set.
    const auto& kernel = static_cast<const LocalGridKernelRegression&>(*m_condExp);
    const Eigen::Index nbDim = m_grid->getDimension();
    switch (m_location) {
    case Location::regular:
    case Location::general: {
        // Returns false with `value` unwritten, where `interpolateCoefficients` would use the
        // grid's own interpolator; `getValue` then goes through `getAValue`.
        if (stockPoint.size() != nbDim || nbDim > detail::kLocateOnStackDimensions)
            return false;
        // A linear cell has two corners per dimension, so three dimensions use up to 8 entries.
        // The dimension check above keeps `nbCorners` within these arrays.
        double weights[1 << detail::kLocateOnStackDimensions];
        int points[1 << detail::kLocateOnStackDimensions];
        int nbCorners = 0;
        const auto addCorner = [&](double weight, int ip) {
            weights[nbCorners] = weight;
            points[nbCorners] = ip;
            ++nbCorners;
        };
        if (m_location == Location::regular)
            detail::forEachLinearWeight(static_cast<const RegularSpaceGrid&>(*m_grid), stockPoint, addCorner);
        else
            detail::forEachLinearWeight(static_cast<const GeneralSpaceGrid&>(*m_grid), stockPoint, addCorner);
        const LinearCorners corners{m_coefficients, weights, points, nbCorners};
        // No coefficient has been computed yet: the regressor calls `at` for the ones it needs,
        // while the arrays on this stack frame are still alive.
        value = kernel.getValueOf(coordinates, &LinearCorners::at, &corners);
        return true;
    }
    case Location::legendre: {
        if (stockPoint.size() != nbDim || nbDim > LegendreInterpolatorSpectral::kLocateOnStackDimensions)
            return false;
        double legendre[LegendreInterpolatorSpectral::kLocateOnStackDimensions *
                        LegendreInterpolatorSpectral::kLegendreValuesPerDimension];
        const int mesh = LegendreInterpolatorSpectral::locate(static_cast<const RegularLegendreGrid&>(*m_grid),
                                                              stockPoint, legendre);
        const LegendreAt located{m_interpolators, legendre, mesh};
        value = kernel.getValueOf(coordinates, &LegendreAt::at, &located);
        return true;
    }
    default:
        return false;
    }
}

double GridAndRegressedValue::getValue(const Eigen::ArrayXd& stockPoint, const Eigen::ArrayXd& coordinates) const {
    if (!m_condExp)
        throw std::invalid_argument("In GridAndRegressedValue::getValue: the value has no regressor");
    if (m_interpolators.empty())
        throw std::invalid_argument("In GridAndRegressedValue::getValue: the value has no interpolator");
    detail::requireCoordinatesOfRegressor(*m_condExp, coordinates.size(), "GridAndRegressedValue::getValue");
    // The regressor is shared and may have been rebuilt since: the location
    // serves only while there is an interpolator per coefficient it asks for.
    const auto nbCoefficients = static_cast<Eigen::Index>(m_interpolators.size());
    // Skipping this test could hand a rebuilt regressor a coefficient array of the wrong length.
    // When it fails, the interpolators go to `getAValue` instead.
    if (m_location != Location::eachInterpolator &&
        m_condExp->takesCoefficients(nbCoefficients, m_condExp->getMeanOnly())) {
        if (m_kernelCorners) {
            // Left uninitialised because it is read only after `kernelValue` returns true, which
            // it does only once it has written it.
            double value;
            if (kernelValue(stockPoint, coordinates, value))
                return value;
        } else {
            // The buffer stays lent while the regressor evaluates from it, and is given back at
            // the end of this block, before the fallback below runs.
            CoefficientBuffer buffer(nbCoefficients);
            if (interpolateCoefficients(stockPoint, buffer.get()))
                return m_condExp->getValue(coordinates, buffer.get());
        }
    }
    // Reached when there is no single location, when the regressor does not take this number of
    // coefficients, or when the chosen route returned false.
    return m_condExp->getAValue(coordinates, stockPoint, m_interpolators);
}

} // namespace Murvex
