/*
 * Builds a sparse grid with boundary points and keeps its two tables, sons and boundary
 * neighbours, in step with the data set. Construction validates the input, fills the level set and
 * then derives the tables, which interpolators receive together with the root.
 */
#include "grids/sparse/SparseSpaceGridBound.h"

#include <stdexcept>

#include "grids/sparse/SparseBoundInterpolator.h"
#include "grids/sparse/SparseLevelSet.h"
#include "grids/sparse/SparseSons.h"

namespace Murvex {

SparseSpaceGridBound::SparseSpaceGridBound(const int& levelMax, const Eigen::ArrayXd& weight, const size_t& degree)
    : SparseSpaceGridOf(levelMax, weight, degree) {
    build();
}

SparseSpaceGridBound::SparseSpaceGridBound(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain,
                                           const int& levelMax, const Eigen::ArrayXd& weight, const size_t& degree)
    : SparseSpaceGridOf(lowValues, sizeDomain, levelMax, weight, degree) {
    build();
}

// The order matters: the level set is built from validated input, and recomputeSons needs both the
// filled data set and the point count. Called during construction, the virtual recomputeSons
// resolves to this class's version.
void SparseSpaceGridBound::build() {
    validateSparseGrid("SparseSpaceGridBound::SparseSpaceGridBound", m_lowValues, m_sizeDomain, m_levelMax, m_weight,
                       true);
    m_neighbours = std::make_shared<SonTable>();
    buildLevelSetBound(m_levelMax, m_weight, *m_dataSet, m_nbPoints);
    recomputeSons();
}

std::shared_ptr<Interpolator> SparseSpaceGridBound::createInterpolator(const Eigen::ArrayXd& point) const {
    return interpolatorOfDegree<SparseBoundInterpolator>("SparseSpaceGridBound::createInterpolator", point, m_son, m_neighbours);
}

int SparseSpaceGridBound::recomputeSons() {
    refuseChangeWhileAdapting("SparseSpaceGridBound::recomputeSons");
    checkDataSet("SparseSpaceGridBound::recomputeSons");
    ownTable(m_son);
    ownTable(m_neighbours);
    // Both tables are owned by now, so refilling them cannot disturb interpolators that share the
    // old ones. If this throws, the root keeps its former value.
    m_root = computeSonsBound(*m_dataSet, static_cast<int>(m_weight.size()), static_cast<int>(m_nbPoints), *m_son,
                              *m_neighbours);
    return m_root;
}

} // namespace Murvex
