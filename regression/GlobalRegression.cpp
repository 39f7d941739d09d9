#include "regression/GlobalRegression.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#include "common/OmpExceptionHolder.h"
#include "common/ParallelSection.h"

namespace Murvex {

namespace {

/// Evaluates every basis function at a point from one table of the distinct
/// one-dimensional values it needs, so that a coordinate's polynomial of a
/// given degree is computed once per point. Each product takes the same
/// factors in the same order as `MultiVariateBasis::getFunctionValue`, so
/// both give the same bits.
template <class Family>
class BasisTable {
public:
    BasisTable(const MultiVariateBasis<Family>& basis, const char* where) : m_basis(basis) {
        using SparseExponents = typename MultiVariateBasis<Family>::SparseExponents;
        const SparseExponents& sparse = basis.getSparseExponents();
        m_nbFunctions = basis.getNumberOfFunction();
        if (sparse.rows() != m_nbFunctions)
            throw std::invalid_argument(std::string("In ") + where + ": the basis has " +
                                        std::to_string(m_nbFunctions) + " functions and " +
                                        std::to_string(sparse.rows()) + " rows of exponents");
        for (int k = 0; k < m_nbFunctions; ++k)
            for (typename SparseExponents::InnerIterator it(sparse, k); it; ++it)
                m_pairs.emplace_back(static_cast<int>(it.index()), it.value());
        std::sort(m_pairs.begin(), m_pairs.end());
        m_pairs.erase(std::unique(m_pairs.begin(), m_pairs.end()), m_pairs.end());
        m_rowStart.reserve(m_nbFunctions + 1);
        m_rowStart.push_back(0);
        for (int k = 0; k < m_nbFunctions; ++k) {
            for (typename SparseExponents::InnerIterator it(sparse, k); it; ++it) {
                const std::pair<int, int> pair(static_cast<int>(it.index()), it.value());
                m_factor.push_back(
                    static_cast<int>(std::lower_bound(m_pairs.begin(), m_pairs.end(), pair) - m_pairs.begin()));
            }
            m_rowStart.push_back(static_cast<int>(m_factor.size()));
        }
    }

    int getNbPairs() const { return static_cast<int>(m_pairs.size()); }

    /// Basis functions at the point `x` into `phi` (nbFunctions entries);
    /// `table` is scratch of getNbPairs() entries.
    void compute(const double* x, double* table, double* phi) const {
        const Eigen::ArrayXd& centre = m_basis.getCentre();
        const Eigen::ArrayXd& scale = m_basis.getScale();
        const Family& family = m_basis.getFamily();
        for (std::size_t ip = 0; ip < m_pairs.size(); ++ip) {
            const int id = m_pairs[ip].first;
            table[ip] = family.value((x[id] - centre(id)) * scale(id), m_pairs[ip].second);
        }
        for (int k = 0; k < m_nbFunctions; ++k) {
            double product = 1.;
            for (int j = m_rowStart[k]; j < m_rowStart[k + 1]; ++j)
                product *= table[m_factor[j]];
            phi[k] = product;
        }
    }

private:
    const MultiVariateBasis<Family>& m_basis;
    int m_nbFunctions;
    std::vector<std::pair<int, int>> m_pairs; // distinct (coordinate, degree), sorted
    std::vector<int> m_rowStart;              // first factor of each function
    std::vector<int> m_factor;                // index in m_pairs of each stored exponent
};

/// Rows and columns of the padded per-thread blocks come in fours: the
/// accumulation works on 4 x 4 tiles.
constexpr int kTile = 4;

int padded(int size) { return (size + kTile - 1) / kTile * kTile; }

/// Adds to the 4 x 4 tile C(i, j), i, j < 4, the products A(i, s) * W(j, s)
/// for s = 0 .. nbSimul - 1 in increasing s, where A(i, s) = a[i + s * lda],
/// W(j, s) = w[j + s * ldw] and C(i, j) = c[i + j * ldc]. Every entry gets
/// its additions in simulation order, exactly as from one rank-one update
/// per simulation, while sixteen independent sums stay in registers.
void addTile(const double* a, int lda, const double* w, int ldw, int nbSimul, double* c, int ldc) {
    using Packet = Eigen::Array<double, kTile, 1>;
    Packet sum0 = Eigen::Map<const Packet>(c);
    Packet sum1 = Eigen::Map<const Packet>(c + ldc);
    Packet sum2 = Eigen::Map<const Packet>(c + 2 * ldc);
    Packet sum3 = Eigen::Map<const Packet>(c + 3 * ldc);
    for (int is = 0; is < nbSimul; ++is) {
        const Packet column = Eigen::Map<const Packet>(a + static_cast<std::ptrdiff_t>(is) * lda);
        const double* weights = w + static_cast<std::ptrdiff_t>(is) * ldw;
        sum0 += column * weights[0];
        sum1 += column * weights[1];
        sum2 += column * weights[2];
        sum3 += column * weights[3];
    }
    Packet::Map(c) = sum0;
    Packet::Map(c + ldc) = sum1;
    Packet::Map(c + 2 * ldc) = sum2;
    Packet::Map(c + 3 * ldc) = sum3;
}

/// One thread's share of the normal equations: the normal matrix (its lower
/// triangle is what counts) and the second members of every fitted function.
/// The basis values and fitted values of consecutive simulations are
/// buffered and added a block at a time, tile by tile. Buffers are padded
/// to whole tiles with zeros; padded entries are never read back.
class NormalEquations {
public:
    static constexpr int kBlock = 64;

    NormalEquations(int nbFunctions, int nbFit)
        : m_nbFunctions(nbFunctions),
          m_nbFit(nbFit),
          m_normal(Eigen::MatrixXd::Zero(padded(nbFunctions), padded(nbFunctions))),
          m_secondMember(Eigen::MatrixXd::Zero(padded(nbFunctions), padded(nbFit))),
          m_functions(Eigen::MatrixXd::Zero(padded(nbFunctions), kBlock)),
          m_values(Eigen::MatrixXd::Zero(padded(nbFit), kBlock)) {}

    /// Where the basis values of the next simulation go (nbFunctions entries).
    double* next() { return m_functions.col(m_nbBuffered).data(); }

    /// Takes in the simulation last given by `next`, with its fitted values
    /// (nbFit entries).
    void push(const double* values) {
        std::copy(values, values + m_nbFit, m_values.col(m_nbBuffered).data());
        if (++m_nbBuffered == kBlock)
            flush();
    }

    void flush() {
        const int nbRows = static_cast<int>(m_normal.rows());
        for (int jc = 0; jc < nbRows; jc += kTile)
            for (int ir = jc; ir < nbRows; ir += kTile)
                addTile(m_functions.data() + ir, nbRows, m_functions.data() + jc, nbRows, m_nbBuffered,
                        m_normal.data() + ir + static_cast<std::ptrdiff_t>(jc) * nbRows, nbRows);
        const int nbValueRows = static_cast<int>(m_values.rows());
        for (int jc = 0; jc < nbValueRows; jc += kTile)
            for (int ir = 0; ir < nbRows; ir += kTile)
                addTile(m_functions.data() + ir, nbRows, m_values.data() + jc, nbValueRows, m_nbBuffered,
                        m_secondMember.data() + ir + static_cast<std::ptrdiff_t>(jc) * nbRows, nbRows);
        m_nbBuffered = 0;
    }

    /// Lower triangle of the normal matrix (the rest is not maintained).
    Eigen::MatrixXd getNormal() const { return m_normal.topLeftCorner(m_nbFunctions, m_nbFunctions); }
    Eigen::MatrixXd getSecondMember() const { return m_secondMember.topLeftCorner(m_nbFunctions, m_nbFit); }

private:
    int m_nbFunctions;
    int m_nbFit;
    Eigen::MatrixXd m_normal;
    Eigen::MatrixXd m_secondMember; // one column per fitted function
    Eigen::MatrixXd m_functions;    // basis values, one column per buffered simulation
    Eigen::MatrixXd m_values;       // fitted values, one column per buffered simulation
    int m_nbBuffered = 0;
};

} // namespace

template <class Family>
GlobalRegression<Family>::GlobalRegression() : BaseRegression() {}

template <class Family>
GlobalRegression<Family>::GlobalRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                           const int& degree)
    : BaseRegression(meanOnly, particles),
      m_basis(ComputeDegreeSum(), static_cast<int>(m_particles->rows()), degree) {}

template <class Family>
GlobalRegression<Family>::GlobalRegression(const int& degree, const int& dimension)
    : BaseRegression(), m_basis(ComputeDegreeSum(), dimension, degree) {}

template <class Family>
GlobalRegression<Family>::GlobalRegression(const bool& meanOnly, const MultiVariateBasis<Family>& basis)
    : BaseRegression(meanOnly), m_basis(basis) {}

template <class Family>
GlobalRegression<Family>::GlobalRegression(const GlobalRegression& other)
    : BaseRegression(other), m_basis(other.m_basis) {}

template <class Family>
GlobalRegression<Family>::~GlobalRegression() {}

template <class Family>
int GlobalRegression<Family>::getNumberOfFunction() const {
    return m_basis.getNumberOfFunction();
}

template <class Family>
void GlobalRegression<Family>::updateSimulations(const bool& meanOnly,
                                                 const std::shared_ptr<Eigen::ArrayXXd>& particles) {
    setFlagAndParticles(meanOnly, particles);
}

template <class Family>
void GlobalRegression<Family>::checkCoefficients(Eigen::Index nbCoefficients, const char* where) const {
    if (m_meanOnly) {
        if (nbCoefficients < 1)
            throw std::invalid_argument(std::string("In ") + where + ": no coefficient, the mean needs one");
    } else if (nbCoefficients > m_basis.getNumberOfFunction()) {
        throw std::invalid_argument(std::string("In ") + where + ": " + std::to_string(nbCoefficients) +
                                    " coefficients, the basis has " +
                                    std::to_string(m_basis.getNumberOfFunction()) + " functions");
    }
}

template <class Family>
void GlobalRegression<Family>::checkCoordinates(Eigen::Index nbCoordinates, const char* where) const {
    const Eigen::Index needed = std::max<Eigen::Index>(m_basis.getDimension(), m_basis.getSparseExponents().cols());
    if (nbCoordinates < needed)
        throw std::invalid_argument(std::string("In ") + where + ": points have " + std::to_string(nbCoordinates) +
                                    " coordinates, the basis has " + std::to_string(needed) + " dimensions");
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::fit(const double* values, int nbFit, int nbValues, const char* where) const {
    if (nbValues > m_particles->cols())
        throw std::invalid_argument(std::string("In ") + where + ": " + std::to_string(nbValues) +
                                    " values, the regressor has " + std::to_string(m_particles->cols()) +
                                    " simulations");
    if (nbValues > 0)
        checkCoordinates(m_particles->rows(), where);
    const BasisTable<Family> table(m_basis, where);
    const int nbFunctions = m_basis.getNumberOfFunction();
    if (nbFunctions == 0)
        return Eigen::ArrayXXd(nbFit, 0);

    // Sized from the thread count read here: a fit entered from a worker
    // thread runs its loop as a nested region, maybe with a single thread,
    // and thread numbers stay below this count.
    const int nbThreads = omp_get_max_threads();
    std::vector<Eigen::MatrixXd> secondMember(nbThreads, Eigen::MatrixXd::Zero(nbFunctions, nbFit));
    std::vector<Eigen::MatrixXd> normal(nbThreads, Eigen::MatrixXd::Zero(nbFunctions, nbFunctions));
    const double* particles = m_particles->data();
    const Eigen::Index dimension = m_particles->rows();
    const int nbPairs = table.getNbPairs();

    OmpExceptionHolder failure;
    {
        ParallelSection section;
#pragma omp parallel
        {
            // Every thread accumulates in buffers of its own, so that no two
            // threads write into one cache line, and hands its sums over once
            // its share is done.
            const int it = omp_get_thread_num();
            std::unique_ptr<NormalEquations> equations;
            Eigen::VectorXd factors;
            failure.run([&] {
                equations = std::make_unique<NormalEquations>(nbFunctions, nbFit);
                factors.resize(std::max(nbPairs, 1));
            });
#pragma omp for schedule(static)
            for (int is = 0; is < nbValues; ++is) {
                if (!equations)
                    continue;
                failure.run([&] {
                    table.compute(particles + is * dimension, factors.data(), equations->next());
                    equations->push(values + static_cast<std::ptrdiff_t>(is) * nbFit);
                });
            }
            if (equations) {
                failure.run([&] {
                    equations->flush();
                    normal[it] = equations->getNormal();
                    secondMember[it] = equations->getSecondMember();
                });
            }
        }
    }
    failure.rethrow();

    for (int it = 1; it < nbThreads; ++it) {
        normal[0] += normal[it];
        secondMember[0] += secondMember[it];
    }
    const Eigen::MatrixXd fullNormal = normal[0].selfadjointView<Eigen::Lower>();

    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(fullNormal);
    Eigen::ArrayXXd coefficients(nbFit, nbFunctions);
    Eigen::VectorXd rightHandSide(nbFunctions);
    for (int ir = 0; ir < nbFit; ++ir) {
        // One column at a time, so that every row takes the path of a single fit.
        rightHandSide = secondMember[0].col(ir);
        coefficients.row(ir) = qr.solve(rightHandSide).transpose().array();
    }
    return coefficients;
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::evaluateOnParticles(const Eigen::ArrayXXd& coefficients, int nbSimul,
                                                              const char* where) const {
    checkCoefficients(coefficients.cols(), where);
    if (nbSimul > m_particles->cols())
        throw std::invalid_argument(std::string("In ") + where + ": " + std::to_string(nbSimul) +
                                    " values, the regressor has " + std::to_string(m_particles->cols()) +
                                    " simulations");
    Eigen::ArrayXXd result(coefficients.rows(), nbSimul);
    if (nbSimul == 0 || coefficients.rows() == 0)
        return result;
    checkCoordinates(m_particles->rows(), where);
    const BasisTable<Family> table(m_basis, where);
    Eigen::ArrayXd factors(std::max(table.getNbPairs(), 1));
    Eigen::ArrayXd phi(m_basis.getNumberOfFunction());
    const double* particles = m_particles->data();
    const Eigen::Index dimension = m_particles->rows();
    const Eigen::Index nbCoefficients = coefficients.cols();
    for (int is = 0; is < nbSimul; ++is) {
        table.compute(particles + is * dimension, factors.data(), phi.data());
        for (Eigen::Index ir = 0; ir < coefficients.rows(); ++ir) {
            double sum = 0.;
            for (Eigen::Index k = 0; k < nbCoefficients; ++k)
                sum += coefficients(ir, k) * phi(k);
            result(ir, is) = sum;
        }
    }
    return result;
}

template <class Family>
Eigen::ArrayXd GlobalRegression<Family>::getCoordBasisFunction(const Eigen::ArrayXd& values) const {
    if (m_meanOnly)
        return meanCoordBasisFunction(values);
    return fit(values.data(), 1, static_cast<int>(values.size()), "GlobalRegression::getCoordBasisFunction")
        .row(0)
        .transpose();
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const {
    if (m_meanOnly)
        return meanCoordBasisFunctionMultiple(values);
    return fit(values.data(), static_cast<int>(values.rows()), static_cast<int>(values.cols()),
               "GlobalRegression::getCoordBasisFunctionMultiple");
}

template <class Family>
Eigen::ArrayXd GlobalRegression<Family>::getAllSimulations(const Eigen::ArrayXd& values) const {
    if (m_meanOnly)
        return meanAllSimulations(values);
    const char* where = "GlobalRegression::getAllSimulations";
    const int nbValues = static_cast<int>(values.size());
    return evaluateOnParticles(fit(values.data(), 1, nbValues, where), nbValues, where).row(0).transpose();
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const {
    if (m_meanOnly)
        return meanAllSimulationsMultiple(values);
    const char* where = "GlobalRegression::getAllSimulationsMultiple";
    const int nbValues = static_cast<int>(values.cols());
    return evaluateOnParticles(fit(values.data(), static_cast<int>(values.rows()), nbValues, where), nbValues,
                               where);
}

template <class Family>
Eigen::ArrayXd GlobalRegression<Family>::reconstruction(const Eigen::ArrayXd& coefficients) const {
    const char* where = "GlobalRegression::reconstruction";
    checkCoefficients(coefficients.size(), where);
    if (m_meanOnly)
        return meanReconstruction(coefficients, getNbSimul());
    return evaluateOnParticles(coefficients.transpose(), getNbSimul(), where).row(0).transpose();
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const {
    const char* where = "GlobalRegression::reconstructionMultiple";
    checkCoefficients(coefficients.cols(), where);
    if (m_meanOnly)
        return meanReconstructionMultiple(coefficients, getNbSimul());
    return evaluateOnParticles(coefficients, getNbSimul(), where);
}

template <class Family>
double GlobalRegression<Family>::reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const {
    const char* where = "GlobalRegression::reconstructionASim";
    checkCoefficients(coefficients.size(), where);
    if (m_meanOnly)
        return meanValue(coefficients);
    if (isim < 0 || isim >= m_particles->cols())
        throw std::out_of_range(std::string("In ") + where + ": simulation " + std::to_string(isim) +
                                " is outside [0, " + std::to_string(m_particles->cols()) + ")");
    checkCoordinates(m_particles->rows(), where);
    return m_basis.getValue(m_particles->col(isim), coefficients);
}

template <class Family>
double GlobalRegression<Family>::getValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const {
    const char* where = "GlobalRegression::getValue";
    checkCoefficients(coefficients.size(), where);
    if (m_meanOnly)
        return meanValue(coefficients);
    checkCoordinates(coordinates.size(), where);
    return m_basis.getValue(coordinates, coefficients);
}

template <class Family>
double GlobalRegression<Family>::getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                                           const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators) const {
    // The mean path has a single coefficient, so a continuation value built
    // in mean-only mode holds a single interpolator.
    const int nbCoefficients = m_meanOnly ? 1 : m_basis.getNumberOfFunction();
    if (static_cast<int>(interpolators.size()) < nbCoefficients)
        throw std::invalid_argument("In GlobalRegression::getAValue: " + std::to_string(interpolators.size()) +
                                    " interpolators, " + std::to_string(nbCoefficients) + " coefficients expected");
    Eigen::ArrayXd coefficients(nbCoefficients);
    for (int k = 0; k < nbCoefficients; ++k)
        coefficients(k) = interpolators[k]->apply(stockPoint);
    return getValue(coordinates, coefficients);
}

template <class Family>
std::shared_ptr<BaseRegression> GlobalRegression<Family>::clone() const {
    return std::make_shared<GlobalRegression<Family>>(*this);
}

template class GlobalRegression<Canonical>;
template class GlobalRegression<Hermite>;
template class GlobalRegression<Tchebychev>;

} // namespace Murvex
