#pragma once

#include "grids/sparse/SparseDataSet.h"

namespace Murvex {

/// Policy of a hierarchization: where the one-dimensional lines of a sparse
/// grid start. Holds no data.
class HierarDehierar {
public:
    virtual ~HierarDehierar() {}

    /// Fills both arrays, over their current lengths, with the root of the hierarchy.
    virtual void getRoot(LevelIndex& level, PositionIndex& position) const = 0;
};

/// Grid with boundary points: the root is the centre, level 1 and position 1 in every direction.
class HierarDehierarBound : public HierarDehierar {
public:
    void getRoot(LevelIndex& level, PositionIndex& position) const override {
        level.setConstant(1);
        position.setConstant(1);
    }
};

/// Grid without boundary points: the root is level 1 and position 0 in every direction.
class HierarDehierarNoBound : public HierarDehierar {
public:
    void getRoot(LevelIndex& level, PositionIndex& position) const override {
        level.setConstant(1);
        position.setConstant(0);
    }
};

} // namespace Murvex
