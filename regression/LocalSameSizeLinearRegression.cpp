#include "regression/LocalSameSizeLinearRegression.h"

#include <type_traits>

namespace Murvex {

namespace {

using SimAndCell = std::array<int, 2>;

// Lower corners of the cells (d x C) and inverse steps (d) of a fit: the local
// coordinate is (x - corner) times the inverse step in every path, so that
// fits, reconstructions and point evaluations give the same bits.
struct CellFrame {
    Eigen::ArrayXXd corners;
    Eigen::ArrayXd inverseStep;
};

// Calls visit(pair, phi) for every pair in order with phi the local basis of
// its particle (d + 1 entries). Dim > 0 fixes the dimension at compile time
// (1 to 3, unrolled), Dim = 0 reads it at run time.
template <int Dim, class Visit>
void forEachPairBasis(const Eigen::ArrayXXd& particles, const std::vector<SimAndCell>& pairs, const CellFrame& frame,
                      Visit&& visit) {
    const int d = Dim > 0 ? Dim : static_cast<int>(particles.rows());
    std::vector<double> work(d + 1);
    double* phi = work.data();
    phi[0] = 1.;
    const double* inverseStep = frame.inverseStep.data();
    for (const SimAndCell& pair : pairs) {
        const double* x = particles.data() + static_cast<Eigen::Index>(pair[0]) * d;
        const double* corner = frame.corners.data() + static_cast<Eigen::Index>(pair[1]) * d;
        for (int id = 0; id < d; ++id)
            phi[id + 1] = (x[id] - corner[id]) * inverseStep[id];
        visit(pair, static_cast<const double*>(phi));
    }
}

// Runs kernel(std::integral_constant<int, Dim>()) with Dim the dimension when
// it is 1, 2 or 3, and 0 otherwise.
template <class Kernel>
void withDimension(Eigen::Index nbDim, Kernel&& kernel) {
    if (nbDim == 1) kernel(std::integral_constant<int, 1>());
    else if (nbDim == 2) kernel(std::integral_constant<int, 2>());
    else if (nbDim == 3) kernel(std::integral_constant<int, 3>());
    else kernel(std::integral_constant<int, 0>());
}

} // namespace

LocalSameSizeLinearRegression::LocalSameSizeLinearRegression(const Eigen::ArrayXd& lowValues,
                                                             const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : LocalSameSizeRegression(false, lowValues, step, nbStep, (lowValues.size() + 1) * (lowValues.size() + 1)) {}

LocalSameSizeLinearRegression::LocalSameSizeLinearRegression(const bool& meanOnly, const Eigen::ArrayXd& lowValues,
                                                             const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : LocalSameSizeRegression(meanOnly, lowValues, step, nbStep, (lowValues.size() + 1) * (lowValues.size() + 1)) {}

LocalSameSizeLinearRegression::LocalSameSizeLinearRegression(const bool& meanOnly,
                                                             const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                                             const Eigen::ArrayXd& lowValues,
                                                             const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : LocalSameSizeRegression(meanOnly, particles, lowValues, step, nbStep,
                              (lowValues.size() + 1) * (lowValues.size() + 1)) {
    if (!m_meanOnly)
        buildAndFactorizeCellMatrices();
}

LocalSameSizeLinearRegression::LocalSameSizeLinearRegression(const LocalSameSizeLinearRegression& other)
    : LocalSameSizeRegression(other),
      m_cellMatrices(other.m_cellMatrices),
      m_factorDiagonal(other.m_factorDiagonal),
      m_singular(other.m_singular) {
    m_inverses.reserve(other.m_inverses.size());
    for (const auto& inverse : other.m_inverses)
        m_inverses.push_back(inverse ? std::make_shared<Eigen::ArrayXXd>(*inverse) : nullptr);
}

std::shared_ptr<BaseRegression> LocalSameSizeLinearRegression::clone() const {
    return std::make_shared<LocalSameSizeLinearRegression>(*this);
}

void LocalSameSizeLinearRegression::updateCellData() { buildAndFactorizeCellMatrices(); }

void LocalSameSizeLinearRegression::buildAndFactorizeCellMatrices() {
    const Eigen::Index p = m_lowValues.size() + 1;
    m_cellMatrices = Eigen::ArrayXXd::Zero(p * p, m_nbCell);
    const CellFrame frame{cellCorners(), m_step.inverse()};
    withDimension(p - 1, [&](auto dim) {
        forEachPairBasis<decltype(dim)::value>(*m_particles, m_simAndCell, frame,
                                               [&](const SimAndCell& pair, const double* phi) {
                                                   double* matrix = m_cellMatrices.data() + pair[1] * p * p;
                                                   for (Eigen::Index t = 0; t < p; ++t)
                                                       for (Eigen::Index r = 0; r <= t; ++r)
                                                           matrix[r + t * p] += phi[r] * phi[t];
                                               });
    });
    choleskyOfCellMatrices(m_cellMatrices, m_factorDiagonal, m_singular);
    // Only a cell with a particle has a generalized inverse: an empty cell has
    // rank 0 and keeps none.
    m_inverses.assign(static_cast<size_t>(m_nbCell), nullptr);
    for (int c = 0; c < m_nbCell; ++c)
        if (m_singular(c))
            m_inverses[c] = generalizedInverseOfCellMatrix(m_cellMatrices, c);
}

Eigen::ArrayXXd LocalSameSizeLinearRegression::buildSecondMembers(
    const Eigen::Ref<const Eigen::ArrayXXd>& values) const {
    const Eigen::Index p = m_lowValues.size() + 1;
    const Eigen::Index nbFunction = values.rows();
    Eigen::ArrayXXd secondMembers = Eigen::ArrayXXd::Zero(nbFunction, p * m_nbCell);
    const CellFrame frame{cellCorners(), m_step.inverse()};
    withDimension(p - 1, [&](auto dim) {
        forEachPairBasis<decltype(dim)::value>(
            *m_particles, m_simAndCell, frame, [&](const SimAndCell& pair, const double* phi) {
                const double* value = values.data() + pair[0] * values.outerStride();
                double* block = secondMembers.data() + pair[1] * p * nbFunction;
                for (Eigen::Index k = 0; k < p; ++k) {
                    double* column = block + k * nbFunction;
                    for (Eigen::Index j = 0; j < nbFunction; ++j)
                        column[j] += value[j] * phi[k];
                }
            });
    });
    return secondMembers;
}

Eigen::ArrayXXd LocalSameSizeLinearRegression::coefficientsFromSecondMembers(
    const Eigen::ArrayXXd& secondMembers) const {
    const Eigen::Index p = m_lowValues.size() + 1;
    const Eigen::Index nbFunction = secondMembers.rows();
    Eigen::ArrayXXd coefficients(nbFunction, secondMembers.cols());
    std::vector<double> work(p);
    for (int c = 0; c < m_nbCell; ++c) {
        const Eigen::Index first = c * p;
        if (m_singular(c)) {
            if (m_inverses[c])
                coefficients.matrix().middleCols(first, p).noalias() =
                    secondMembers.matrix().middleCols(first, p) * m_inverses[c]->matrix().transpose();
            else
                coefficients.middleCols(first, p).setZero();
            continue;
        }
        for (Eigen::Index j = 0; j < nbFunction; ++j)
            substituteInCell(m_cellMatrices, m_factorDiagonal, c, secondMembers.data() + first * nbFunction + j,
                             nbFunction, coefficients.data() + first * nbFunction + j, nbFunction, work.data());
    }
    return coefficients;
}

Eigen::ArrayXXd LocalSameSizeLinearRegression::fitCells(const Eigen::Ref<const Eigen::ArrayXXd>& values) const {
    return coefficientsFromSecondMembers(buildSecondMembers(values));
}

Eigen::ArrayXXd LocalSameSizeLinearRegression::valuesAtSimulations(
    const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) const {
    const Eigen::Index p = m_lowValues.size() + 1;
    const Eigen::Index nbFunction = coefficients.rows();
    const Eigen::Index stride = coefficients.outerStride();
    Eigen::ArrayXXd result = Eigen::ArrayXXd::Zero(nbFunction, m_particles->cols());
    const CellFrame frame{cellCorners(), m_step.inverse()};
    withDimension(p - 1, [&](auto dim) {
        forEachPairBasis<decltype(dim)::value>(
            *m_particles, m_simAndCell, frame, [&](const SimAndCell& pair, const double* phi) {
                const double* block = coefficients.data() + pair[1] * p * stride;
                double* out = result.data() + pair[0] * nbFunction;
                for (Eigen::Index j = 0; j < nbFunction; ++j) {
                    double sum = block[j];
                    for (Eigen::Index k = 1; k < p; ++k)
                        sum += block[j + k * stride] * phi[k];
                    out[j] = sum;
                }
            });
    });
    return result;
}

template <class Coefficient>
double LocalSameSizeLinearRegression::affineInCell(const double* point, int cell, Coefficient&& coefficient) const {
    double sum = coefficient(0);
    int rest = cell;
    for (Eigen::Index id = 0; id < m_lowValues.size(); ++id) {
        const int index = rest % m_nbStep(id);
        rest /= m_nbStep(id);
        // The corner and the inverse step as `cellCorners` and the fits compute them.
        const double corner = m_lowValues(id) + index * m_step(id);
        sum += coefficient(id + 1) * ((point[id] - corner) * (1. / m_step(id)));
    }
    return sum;
}

double LocalSameSizeLinearRegression::valueInCell(const double* point, int cell, const double* coefficients,
                                                  Eigen::Index stride) const {
    const double* block = coefficients + cell * (m_lowValues.size() + 1) * stride;
    return affineInCell(point, cell, [&](Eigen::Index k) { return block[k * stride]; });
}

double LocalSameSizeLinearRegression::valueAtPoint(const double* point, int cell,
                                                   const Eigen::ArrayXd& coefficients) const {
    return valueInCell(point, cell, coefficients.data(), 1);
}

double LocalSameSizeLinearRegression::valueFromInterpolators(const double* point, int cell,
                                                             const Eigen::ArrayXd& stockPoint,
                                                             const InterpolatorVector& interpolators) const {
    const Eigen::Index first = cell * (m_lowValues.size() + 1);
    return affineInCell(point, cell, [&](Eigen::Index k) { return interpolators[first + k]->apply(stockPoint); });
}

} // namespace Murvex
