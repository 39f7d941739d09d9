#pragma once

#include <Eigen/Dense>
#include <Eigen/SparseCore>

#include "regression/ComputeDegree.h"
#include "regression/Polynomials.h"

namespace Murvex {

/// Multivariate polynomial basis over a one-dimensional family (`Canonical`,
/// `Hermite` or `Tchebychev`). Basis function k at a point x of d coordinates
/// is the product, over the non-zero exponents e of row k in coordinate i, of
/// the family's polynomial of degree e at (x_i - centre_i) * scale_i, taken in
/// increasing i from 1.0; the constant function is exactly 1.
///
/// The exponent table has one row per function and one column per
/// coordinate; the sparse exponents hold the same table without its zeros
/// and are the ones used for evaluation. The flag is only stored and copied.
/// A basis built from a generator has centre 0 and scale 1. Immutable after
/// construction; every method is safe to call from several threads.
template <class Family>
class MultiVariateBasis {
public:
    using SparseExponents = Eigen::SparseMatrix<int, Eigen::RowMajor>;

    /// Dimension 0, no function, empty tables, flag false.
    MultiVariateBasis();

    /// The table `generator(dimension, degree)`; raises what the generator raises.
    MultiVariateBasis(const ComputeDegree& generator, const int& dimension, const int& degree);

    /// Member-wise form of the archive readers: copies each argument.
    MultiVariateBasis(const int& dimension, const int& nbFunctions, const ExponentTable& exponents,
                      const SparseExponents& sparseExponents, const bool& flag, const Eigen::ArrayXd& centre,
                      const Eigen::ArrayXd& scale);

    MultiVariateBasis(const MultiVariateBasis&) = default;
    MultiVariateBasis& operator=(const MultiVariateBasis&) = default;

    int getDimension() const { return m_dimension; }
    int getNumberOfFunction() const { return m_nbFunctions; }
    const ExponentTable& getExponents() const { return m_exponents; }
    const SparseExponents& getSparseExponents() const { return m_sparseExponents; }
    bool getFlag() const { return m_flag; }
    const Eigen::ArrayXd& getCentre() const { return m_centre; }
    const Eigen::ArrayXd& getScale() const { return m_scale; }
    const Family& getFamily() const { return m_family; }

    /// Value of basis function `function` at `x` (at least as many entries
    /// as the sparse exponents have columns).
    template <typename Derived>
    double getFunctionValue(const int& function, const Eigen::DenseBase<Derived>& x) const {
        double product = 1.;
        for (SparseExponents::InnerIterator it(m_sparseExponents, function); it; ++it) {
            const Eigen::Index id = it.index();
            product *= m_family.value((x(id) - m_centre(id)) * m_scale(id), it.value());
        }
        return product;
    }

    /// Sum over k below the length of `coefficients` of coefficient k times
    /// basis function k at `x`, accumulated in increasing k from 0.
    template <typename Derived>
    double getValue(const Eigen::DenseBase<Derived>& x, const Eigen::ArrayXd& coefficients) const {
        double sum = 0.;
        for (int k = 0; k < coefficients.size(); ++k)
            sum += coefficients(k) * getFunctionValue(k, x);
        return sum;
    }

private:
    Family m_family;
    int m_dimension;
    int m_nbFunctions;
    ExponentTable m_exponents;
    SparseExponents m_sparseExponents;
    bool m_flag;
    Eigen::ArrayXd m_centre;
    Eigen::ArrayXd m_scale;
};

extern template class MultiVariateBasis<Canonical>;
extern template class MultiVariateBasis<Hermite>;
extern template class MultiVariateBasis<Tchebychev>;

} // namespace Murvex
