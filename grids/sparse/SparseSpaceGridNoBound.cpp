#include "grids/sparse/SparseSpaceGridNoBound.h"

#include <stdexcept>

#include "grids/sparse/SparseNoBoundInterpolator.h"
#include "grids/sparse/SparseLevelSet.h"
#include "grids/sparse/SparseSons.h"

namespace Murvex {

SparseSpaceGridNoBound::SparseSpaceGridNoBound(const int& levelMax, const Eigen::ArrayXd& weight,
                                               const size_t& degree)
    : SparseSpaceGridOf(levelMax, weight, degree) {
    build();
}

SparseSpaceGridNoBound::SparseSpaceGridNoBound(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain,
                                               const int& levelMax, const Eigen::ArrayXd& weight,
                                               const size_t& degree)
    : SparseSpaceGridOf(lowValues, sizeDomain, levelMax, weight, degree) {
    build();
}

void SparseSpaceGridNoBound::build() {
    validateSparseGrid("SparseSpaceGridNoBound::SparseSpaceGridNoBound", m_lowValues, m_sizeDomain, m_levelMax,
                       m_weight, false);
    // Has to come before recomputeSons(), which reads the data set and the point count filled
    // here.
    buildLevelSetNoBound(m_levelMax, m_weight, *m_dataSet, m_nbPoints);
    recomputeSons();
}

std::shared_ptr<Interpolator> SparseSpaceGridNoBound::createInterpolator(const Eigen::ArrayXd& point) const {
    return interpolatorOfDegree<SparseNoBoundInterpolator>("SparseSpaceGridNoBound::createInterpolator", point, m_son);
}

int SparseSpaceGridNoBound::recomputeSons() {
    refuseChangeWhileAdapting("SparseSpaceGridNoBound::recomputeSons");
    checkDataSet("SparseSpaceGridNoBound::recomputeSons");
    ownTable(m_son);
    m_root = computeSonsNoBound(*m_dataSet, static_cast<int>(m_weight.size()), static_cast<int>(m_nbPoints), *m_son);
    return m_root;
}

} // namespace Murvex
