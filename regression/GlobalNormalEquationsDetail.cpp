#include "regression/GlobalNormalEquationsDetail.h"

#include <algorithm>

namespace Murvex {
namespace detail {

namespace {

/// Rows of the padded per-thread blocks come in fours: the accumulation
/// works on tiles of 4 rows.
constexpr int kTile = 4;

int padded(int size) { return (size + kTile - 1) / kTile * kTile; }

/// Adds to the 4 x Width tile C(i, j), i < 4, j < Width, the products
/// A(i, s) * W(j, s) for s = 0 .. nbSimul - 1 in increasing s, where
/// A(i, s) = a[i + s * lda], W(j, s) = w[j + s * ldw] and C(i, j) = c[i + j * ldc].
/// Every entry gets its additions in simulation order, exactly as from one
/// rank-one update per simulation, while the sums stay in registers.
template <int Width>
void addTile(const double* a, Eigen::Index lda, const double* w, Eigen::Index ldw, int nbSimul, double* c,
             Eigen::Index ldc) {
    using Packet = Eigen::Array<double, kTile, 1>;
    Packet sum[Width];
    for (int j = 0; j < Width; ++j)
        sum[j] = Eigen::Map<const Packet>(c + j * ldc);
    for (int is = 0; is < nbSimul; ++is) {
        const Packet column = Eigen::Map<const Packet>(a + is * lda);
        const double* weights = w + is * ldw;
        for (int j = 0; j < Width; ++j)
            sum[j] += column * weights[j];
    }
    for (int j = 0; j < Width; ++j)
        Packet::Map(c + j * ldc) = sum[j];
}

/// `addTile` with the width (1 to 4) chosen at run time.
void addTileOfWidth(int width, const double* a, Eigen::Index lda, const double* w, Eigen::Index ldw, int nbSimul,
                    double* c, Eigen::Index ldc) {
    switch (width) {
    case 1:
        addTile<1>(a, lda, w, ldw, nbSimul, c, ldc);
        break;
    case 2:
        addTile<2>(a, lda, w, ldw, nbSimul, c, ldc);
        break;
    case 3:
        addTile<3>(a, lda, w, ldw, nbSimul, c, ldc);
        break;
    default:
        addTile<kTile>(a, lda, w, ldw, nbSimul, c, ldc);
    }
}

} // namespace

NormalEquations::NormalEquations(int nbFunctions, int nbFit)
        : m_nbFunctions(nbFunctions),
          m_nbFit(nbFit),
          m_normal(Eigen::MatrixXd::Zero(padded(nbFunctions), padded(nbFunctions))),
          m_secondMember(Eigen::MatrixXd::Zero(padded(nbFunctions), nbFit)),
          m_functions(Eigen::MatrixXd::Zero(padded(nbFunctions), kBlock)) {}

void NormalEquations::add(const double* phi, int nb, const double* values) {
        const Eigen::Index nbRows = m_normal.rows();
        for (int s = 0; s < nb; ++s)
            for (int k = 0; k < m_nbFunctions; ++k)
                m_functions(k, s) = phi[k * kBlock + s];
        const double* functions = m_functions.data();
        for (Eigen::Index jc = 0; jc < nbRows; jc += kTile)
            for (Eigen::Index ir = jc; ir < nbRows; ir += kTile)
                addTile<kTile>(functions + ir, nbRows, functions + jc, nbRows, nb,
                               m_normal.data() + ir + jc * nbRows, nbRows);
        for (int jc = 0; jc < m_nbFit; jc += kTile)
            for (Eigen::Index ir = 0; ir < nbRows; ir += kTile)
                addTileOfWidth(std::min(kTile, m_nbFit - jc), functions + ir, nbRows, values + jc, m_nbFit, nb,
                               m_secondMember.data() + ir + static_cast<Eigen::Index>(jc) * nbRows, nbRows);
}

Eigen::MatrixXd NormalEquations::getNormal() const { return m_normal.topLeftCorner(m_nbFunctions, m_nbFunctions); }

Eigen::MatrixXd NormalEquations::getSecondMember() const { return m_secondMember.topRows(m_nbFunctions); }

} // namespace detail
} // namespace Murvex
