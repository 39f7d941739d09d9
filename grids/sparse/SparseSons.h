#pragma once

#include "grids/sparse/SparseDataSet.h"

namespace Murvex {

/// Resizes `son` and `neighbours` to `nbPoints` rows and `nbDim` columns and
/// fills them from the data set of a grid with boundary points: the sons of
/// every point in every direction, and for a level-1 centre in a direction the
/// points of its level at positions 0 and 2 there (other neighbour entries are
/// -1). The levels are filled in parallel, one turn each; the result does
/// not depend on the number of threads. Returns the number of the
/// root point (all levels 1, all positions 1), -1 when the data set has none.
/// Throws std::invalid_argument when a point number is not below `nbPoints`.
int computeSonsBound(const LevelPointMap& dataSet, const int& nbDim, const int& nbPoints, SonTable& son,
                     SonTable& neighbours);

/// The same for a grid without boundary points (sons 2p and 2p + 1 at every
/// level, no neighbour table); the root has all levels 1 and all positions 0.
int computeSonsNoBound(const LevelPointMap& dataSet, const int& nbDim, const int& nbPoints, SonTable& son);

} // namespace Murvex
