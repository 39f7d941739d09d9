/*
 * Builds the exponent tables of a multivariate polynomial basis and instantiates it for the three
 * families. The generator constructor fills the dense table first and derives the function count
 * and the sparse copy from it; the member-wise constructor takes both tables as given, so its
 * caller must keep them consistent.
 */
#include "regression/MultiVariateBasis.h"

#include <vector>

namespace Murvex {

template <class Family>
MultiVariateBasis<Family>::MultiVariateBasis() : m_dimension(0), m_nbFunctions(0), m_flag(false) {}

template <class Family>
MultiVariateBasis<Family>::MultiVariateBasis(const ComputeDegree& generator, const int& dimension,
                                             const int& degree)
    : m_dimension(dimension),
      m_nbFunctions(0),
      m_exponents(generator(dimension, degree)),
      m_flag(false),
      m_centre(Eigen::ArrayXd::Zero(dimension)),
      m_scale(Eigen::ArrayXd::Ones(dimension)) {
    m_nbFunctions = static_cast<int>(m_exponents.rows());
    // Row (0, 2, 1) of function k becomes the entries (k, 1, 2) and (k, 2, 1), so evaluation
    // multiplies two factors instead of three.
    std::vector<Eigen::Triplet<int>> entries;
    for (int k = 0; k < m_nbFunctions; ++k)
        for (int id = 0; id < m_exponents.cols(); ++id)
            if (m_exponents(k, id) != 0)
                entries.emplace_back(k, id, m_exponents(k, id));
    m_sparseExponents.resize(m_exponents.rows(), m_exponents.cols());
    m_sparseExponents.setFromTriplets(entries.begin(), entries.end());
}

template <class Family>
MultiVariateBasis<Family>::MultiVariateBasis(const int& dimension, const int& nbFunctions,
                                             const ExponentTable& exponents,
                                             const SparseExponents& sparseExponents, const bool& flag,
                                             const Eigen::ArrayXd& centre, const Eigen::ArrayXd& scale)
    : m_dimension(dimension),
      m_nbFunctions(nbFunctions),
      m_exponents(exponents),
      m_sparseExponents(sparseExponents),
      m_flag(flag),
      m_centre(centre),
      m_scale(scale) {}

// The header declares these instantiations extern: a further family needs a line here too, or its
// constructors do not link.
template class MultiVariateBasis<Canonical>;
template class MultiVariateBasis<Hermite>;
template class MultiVariateBasis<Tchebychev>;

} // namespace Murvex
