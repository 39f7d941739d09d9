/*
 * Compares the sizes of a simulation call's arguments with the counts an optimizer declares and
 * throws at the first mismatch, before anything is read by index.
 */
#include "dp/SimulationSizes.h"

#include <stdexcept>

namespace Murvex {

namespace {
// `exact` only drops the words "at least" from the message: 2 given for 3 needed ends in "2 stored
// values given, at least 3 expected".
void refuseSize(const std::string& where, const std::string& what, Eigen::Index given, int needed, bool exact) {
    throw std::invalid_argument("In " + where + ": " + std::to_string(given) + " " + what + " given, " +
                                (exact ? "" : "at least ") + std::to_string(needed) + " expected");
}
} // namespace

void requireSimulationSizes(const std::string& where, const SimulationSizes& needed,
                            const std::vector<GridAndRegressedValue>& stored, const StateWithStocks& state,
                            Eigen::Index nbFunctionValues) {
    // Cast to signed first: in an unsigned comparison a negative need would become a huge count.
    if (static_cast<Eigen::Index>(stored.size()) < needed.nbStored) {
        refuseSize(where, "stored values", static_cast<Eigen::Index>(stored.size()), needed.nbStored, false);
    }
    // A surplus is refused here as well; the other three counts accept one.
    if (state.getPtStock().size() != needed.nbStock) {
        refuseSize(where, "stock levels", state.getPtStock().size(), needed.nbStock, true);
    }
    if (state.getStochasticRealization().size() < needed.nbRealization) {
        refuseSize(where, "entries of the stochastic realisation", state.getStochasticRealization().size(),
                   needed.nbRealization, false);
    }
    if (nbFunctionValues < needed.nbFunction) {
        refuseSize(where, "function values", nbFunctionValues, needed.nbFunction, false);
    }
}

} // namespace Murvex
