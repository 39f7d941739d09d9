#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <Eigen/Dense>

#include "grids/sparse/SparseDataSet.h"

namespace Murvex {

/// Refuses a box (`lowValues` and `sizeDomain` of equal lengths) with a lower
/// bound that is not finite, a domain size that is not positive and finite,
/// or an upper end lower bound + domain size that is not finite: every point
/// of the grid then has finite coordinates and interpolation, which divides by
/// the domain size, is defined. Throws std::invalid_argument "In <caller>: ...".
void requireSparseDomain(const std::string& caller, const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain);

/// Refuses the parts of a sparse grid given to a reader constructor (as an
/// archive holds them) that the grid's operations could not use safely:
/// arrays of unequal lengths, a box that `requireSparseDomain` refuses, a
/// degree other than 1 to 3 (with points), more points than an int numbers,
/// level keys of another length or with a level outside 1 to kSparseMaxLevel,
/// positions beyond their level, point numbers that are not 0 to nbPoints - 1
/// each once, tables (`neighbours` may be null) not of
/// nbPoints rows and one column per direction or with an entry outside
/// [-1, nbPoints), and a root outside [-1, nbPoints). With points, the data
/// set must also be closed downwards (every parent level stored) with the full
/// product of positions in every level, and the tables and the root must be
/// those `computeSonsBound` or `computeSonsNoBound` derive from it. A grid
/// without points may have empty arrays. Throws std::invalid_argument
/// "In <caller>: ...".
void validateSparseGridParts(const std::string& caller, const Eigen::ArrayXd& lowValues,
                             const Eigen::ArrayXd& sizeDomain, const Eigen::ArrayXd& weight,
                             const LevelPointMap& dataSet, std::size_t nbPoints, std::size_t degree,
                             const SonTable& son, const SonTable* neighbours, int root, bool withBoundary);

} // namespace Murvex
