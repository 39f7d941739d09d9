#include "grids/sparse/SparseSpaceGridOf.h"

#include <stdexcept>
#include <string>

namespace Murvex {
namespace detail {

template <class Kind>
void SparseSpaceGridOf<Kind>::toHierarchizePByP(const Eigen::ArrayXd&, const std::vector<SparsePoint>&,
                                                Eigen::ArrayXd&) const {
    throw std::logic_error(std::string("In ") + Kind::kName + "::toHierarchizePByP: not available yet");
}

template <class Kind>
void SparseSpaceGridOf<Kind>::toHierarchizePByPVec(const Eigen::ArrayXXd&, const std::vector<SparsePoint>&,
                                                   Eigen::ArrayXXd&) const {
    throw std::logic_error(std::string("In ") + Kind::kName + "::toHierarchizePByPVec: not available yet");
}

template <class Kind>
void SparseSpaceGridOf<Kind>::toHierarchizePByPLevel(const Eigen::ArrayXd&, const LevelPointMap::const_iterator&,
                                                     Eigen::ArrayXd&) const {
    throw std::logic_error(std::string("In ") + Kind::kName + "::toHierarchizePByPLevel: not available yet");
}

template <class Kind>
void SparseSpaceGridOf<Kind>::toHierarchizePByPLevelVec(const Eigen::ArrayXXd&, const LevelPointMap::const_iterator&,
                                                        Eigen::ArrayXXd&) const {
    throw std::logic_error(std::string("In ") + Kind::kName + "::toHierarchizePByPLevelVec: not available yet");
}

// The member templates are defined in this source file, so both kinds are instantiated here for
// the rest of the program to link against.
template class SparseSpaceGridOf<SparseBoundKind>;
template class SparseSpaceGridOf<SparseNoBoundKind>;

} // namespace detail
} // namespace Murvex
