#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "dp/StateWithStocks.h"
#include "regression/GridAndRegressedValue.h"

namespace Murvex {

/// What a native optimizer's `stepSimulate` or `stepSimulateControl` reads
/// without further checks: the stored continuation values (or controls), the
/// stock levels, the stochastic realisation and the function values.
struct SimulationSizes {
    int nbStored;      ///< stored values read, at least
    int nbStock;       ///< stock levels, exactly
    int nbRealization; ///< entries of the stochastic realisation, at least
    int nbFunction;    ///< function values, at least
};

/// Throws std::invalid_argument ("In <where>: ...") when the arguments of a
/// simulation call are smaller than `needed` says.
void requireSimulationSizes(const std::string& where, const SimulationSizes& needed,
                            const std::vector<GridAndRegressedValue>& stored, const StateWithStocks& state,
                            Eigen::Index nbFunctionValues);

} // namespace Murvex
