#pragma once

#include <Eigen/Dense>

#include "regression/GlobalBasisBlocksDetail.h"

namespace Murvex {
namespace detail {

/// One thread's share of the normal equations: the normal matrix (its lower
/// triangle is what counts) and the second members of every fitted function.
/// A block of simulations is added at a time, tile by tile. The basis
/// buffer is padded to whole tiles with zeros; padded rows are never read
/// back. The second members have exactly one column per fitted function.
class NormalEquations {
public:
    NormalEquations(int nbFunctions, int nbFit);

    /// Adds nb simulations whose basis values are phi[k * kBlock + s] and
    /// whose fitted values are values[f + s * nbFit].
    void add(const double* phi, int nb, const double* values);

    /// Lower triangle of the normal matrix (the rest is not maintained).
    Eigen::MatrixXd getNormal() const;
    Eigen::MatrixXd getSecondMember() const;

private:
    int m_nbFunctions;
    int m_nbFit;
    Eigen::MatrixXd m_normal;
    Eigen::MatrixXd m_secondMember; // one column per fitted function
    Eigen::MatrixXd m_functions;    // basis values, one column per simulation of the block
};

} // namespace detail
} // namespace Murvex
