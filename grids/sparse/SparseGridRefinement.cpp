/*
 * Refinement grows the grid one leaf level at a time until the total error is low enough or no
 * leaf has a positive error; coarsening removes groups of sibling leaf levels with small errors.
 * Both first check the arrays, stop sharing the data set and sort its levels into leaves and
 * refined levels. Those two sets and the error maps hold iterators into the current map, so
 * whoever replaces the map must re-point or clear them. `refine` samples and hierarchizes new
 * points after each step, while `coarsen` renumbers the remaining points at the end, because point
 * numbers index the value and surplus arrays.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "grids/sparse/SparseGeometry.h"
#include "grids/sparse/SparseSpaceGrid.h"

// Adaptive refinement and coarsening of SparseSpaceGrid.

namespace Murvex {

namespace {

// Throws at the first NaN or infinite entry, naming its point number; an empty array passes.
void checkFinite(const std::string& caller, const char* what, const Eigen::ArrayXd& values) {
    for (Eigen::Index ip = 0; ip < values.size(); ++ip) {
        if (!std::isfinite(values(ip))) {
            std::ostringstream message;
            message << "In " << caller << ": the " << what << " of point " << ip << " is " << values(ip)
                    << ", expected a finite number";
            throw std::invalid_argument(message.str());
        }
    }
}

// A value of f that is not a number or infinite gives surpluses that never
// fall below any precision: refinement would go on without end.
[[noreturn]] void refuseSample(const std::string& caller, int point, const Eigen::ArrayXd& x, double value) {
    std::ostringstream message;
    message << "In " << caller << ": the function gives " << value << " at point " << point << " (";
    for (Eigen::Index id = 0; id < x.size(); ++id) {
        message << (id > 0 ? ", " : "") << x(id);
    }
    message << "), expected a finite value";
    throw std::invalid_argument(message.str());
}

} // namespace

// The function and the error criteria are caller code that may call back into this grid. A nested
// refinement or coarsening would change the map and level sets that the outer loop is walking
// through, so it is refused before anything is touched.
void SparseSpaceGrid::refuseChangeWhileAdapting(const std::string& caller) const {
    if (m_adaptation.running != Adaptation::none) {
        throw std::runtime_error("In " + caller + ": the grid is being " +
                                 (m_adaptation.running == Adaptation::refinement ? "refined" : "coarsened"));
    }
}

// Entry checks shared by `refine` and `coarsen`. It has to run before `resetLevelSets`: the copy
// made at the end would otherwise leave the level sets holding iterators into the old map.
void SparseSpaceGrid::prepareAdaptation(const std::string& caller, const Eigen::ArrayXd& values,
                                        const Eigen::ArrayXd& surplus) {
    if (!m_dataSet || m_dataSet->empty()) {
        throw std::invalid_argument("In " + caller + ": the grid has no level");
    }
    checkNbValues(caller, values.size());
    checkNbValues(caller, surplus.size());
    checkFinite(caller, "value", values);
    checkFinite(caller, "surplus", surplus);
    // A count above one means that an iterator or another grid shares the map. Working on a copy
    // leaves them with the levels and point numbers they started from.
    if (m_dataSet.use_count() > 1) {
        m_dataSet = std::make_shared<LevelPointMap>(*m_dataSet);
    }
}

// Sorts the levels by whether at least one son, the level raised by one in a single direction, is
// in the data set. With levels (1,1), (2,1) and (1,2), level (1,1) is refined and the other two
// are leaves.
void SparseSpaceGrid::resetLevelSets() {
    m_leafLevels.clear();
    m_refinedLevels.clear();
    LevelIndex son;
    for (LevelPointMap::const_iterator level = m_dataSet->begin(); level != m_dataSet->end(); ++level) {
        bool refined = false;
        for (Eigen::Index id = 0; id < level->first.size() && !refined; ++id) {
            son = level->first;
            ++son(id);
            refined = m_dataSet->count(son) > 0;
        }
        (refined ? m_refinedLevels : m_leafLevels).insert(level);
    }
}

// Directions in which `level` may get a son: the son must not pass `kSparseMaxLevel`, and its
// other parents must all be in the data set and already refined. For level (2,1), son (2,2) needs
// (1,2) to be refined, whereas son (3,1) has no other parent to wait for. A son is thus added by
// the last of its parents to be refined, so it cannot be added twice.
std::vector<int> SparseSpaceGrid::admissibleSonDirections(const LevelPointMap::const_iterator& level) const {
    std::vector<int> directions;
    LevelIndex son;
    LevelIndex parent;
    for (Eigen::Index p = 0; p < level->first.size(); ++p) {
        son = level->first;
        ++son(p);
        bool admissible = son(p) <= kSparseMaxLevel;
        for (Eigen::Index i = 0; i < son.size() && admissible; ++i) {
            // Direction p leads back to `level` itself, the one about to be refined, and an index
            // of 1 has no parent below it.
            if (i == p || son(i) <= 1) {
                continue;
            }
            parent = son;
            --parent(i);
            const LevelPointMap::const_iterator entry = m_dataSet->find(parent);
            admissible = entry != m_dataSet->end() && m_refinedLevels.count(entry) > 0;
        }
        if (admissible) {
            directions.push_back(static_cast<int>(p));
        }
    }
    return directions;
}

// `errors` must follow the iteration order of `m_leafLevels`, since the two are paired by
// position. On return `directions` belongs to the returned leaf; it is empty when no leaf can be
// refined and the end iterator is returned.
LevelPointMap::const_iterator SparseSpaceGrid::refinableLeafByError(const std::vector<double>& errors,
                                                                     std::vector<int>& directions) const {
    std::vector<std::pair<double, LevelPointMap::const_iterator>> byError;
    byError.reserve(m_leafLevels.size());
    size_t k = 0;
    for (const LevelPointMap::const_iterator& level : m_leafLevels) {
        byError.emplace_back(errors[k++], level);
    }
    // Largest error first, errors that are not a number last, equal errors in level order.
    std::stable_sort(byError.begin(), byError.end(), [](const auto& a, const auto& b) {
        // A plain `>` would not be a valid ordering with NaN present, which the sort requires.
        // Errors 0.2, NaN, 0.5 come out as 0.5, 0.2, NaN.
        return !std::isnan(a.first) && (std::isnan(b.first) || a.first > b.first);
    });
    for (const auto& leaf : byError) {
        directions = admissibleSonDirections(leaf.second);
        if (!directions.empty()) {
            return leaf.second;
        }
    }
    return m_dataSet->end();
}

// Caller code run since the last step may have kept something that shares the data set, so the map
// is copied before it grows. The leaf set, the refined set, the cache keys and `level` are then
// re-pointed to the equal entries of the copy; any other iterator held by the calling code still
// refers to the old map.
void SparseSpaceGrid::ownDataSetDuringRefinement(LevelErrorMap& cache, LevelPointMap::const_iterator& level) {
    if (m_dataSet.use_count() <= 1) {
        return;
    }
    // The share (an iterator, a copy of the grid) keeps the old data set alive while the entries move.
    m_dataSet = std::make_shared<LevelPointMap>(*m_dataSet);
    const auto moved = [this](const LevelPointMap::const_iterator& entry) { return m_dataSet->find(entry->first); };
    LevelEntrySet leaves;
    for (const LevelPointMap::const_iterator& entry : m_leafLevels) {
        leaves.insert(leaves.end(), moved(entry));
    }
    LevelEntrySet refined;
    for (const LevelPointMap::const_iterator& entry : m_refinedLevels) {
        refined.insert(refined.end(), moved(entry));
    }
    LevelErrorMap errors;
    for (const auto& entry : cache) {
        errors.emplace_hint(errors.end(), moved(entry.first), entry.second);
    }
    m_leafLevels.swap(leaves);
    m_refinedLevels.swap(refined);
    cache.swap(errors);
    level = moved(level);
}

// Measures the leaves and, unless the total error is already below the precision, refines one leaf
// in all its admissible directions. `result.error` is measured before the new levels are added, so
// it takes another step to see their effect.
SparseSpaceGrid::RefineStepResult SparseSpaceGrid::refineStep(const Eigen::ArrayXd& surplus,
                                                              const LevelError& levelError,
                                                              const TotalError& totalError, const double& precision,
                                                              size_t maxNbPoints, LevelErrorMap& cache) {
    RefineStepResult result;
    std::vector<double> errors;
    errors.reserve(m_leafLevels.size());
    LevelPointMap::const_iterator worst = m_dataSet->end();
    double worstError = 0.;
    for (const LevelPointMap::const_iterator& level : m_leafLevels) {
        // The criterion is asked once per leaf and the answer is kept until that leaf is refined,
        // so later steps evaluate just the levels added by the step before.
        LevelErrorMap::const_iterator cached = cache.find(level);
        if (cached == cache.end()) {
            const CallerCode inCallerCode(*this, Adaptation::refinement);
            cached = cache.emplace(level, levelError(level, surplus)).first;
        }
        // Pushed in `m_leafLevels` order, the pairing that `refinableLeafByError` relies on.
        errors.push_back(cached->second);
        // Starting from zero with a strict comparison, a zero, negative or NaN error never becomes
        // the worst.
        if (cached->second > worstError) {
            worstError = cached->second;
            worst = level;
        }
    }
    {
        const CallerCode inCallerCode(*this, Adaptation::refinement);
        result.error = totalError(errors);
    }
    if (result.error < precision) {
        return result;
    }
    if (worst == m_dataSet->end()) {
        result.stop = true; // no leaf has a positive error
        return result;
    }
    LevelPointMap::const_iterator chosen = worst;
    std::vector<int> sonDirections = admissibleSonDirections(worst);
    if (sonDirections.empty() && result.error > precision) {
        // The worst leaf waits until another parent of its sons is refined: it
        // stays a leaf, so its error still counts, and the next leaf by error
        // that can be refined is refined instead.
        chosen = refinableLeafByError(errors, sonDirections);
        if (chosen == m_dataSet->end()) {
            std::ostringstream message;
            message << "In SparseSpaceGrid::refine: no leaf level can be refined (each son level misses a refined "
                       "parent or passes level "
                    << kSparseMaxLevel << "), with the error " << result.error << " still above the precision "
                    << precision;
            throw std::runtime_error(message.str());
        }
    }
    // Must come before the sets and the map change. It may replace `chosen`, while the son
    // directions are plain numbers and stay valid.
    ownDataSetDuringRefinement(cache, chosen);
    m_refinedLevels.insert(chosen);
    m_leafLevels.erase(chosen);
    cache.erase(chosen);

    size_t nbNewPoints = 0;
    for (const int direction : sonDirections) {
        nbNewPoints += nbSonPoints(chosen, direction, hasBoundaryPoints());
    }
    // Checked for all sons together, before the first is added, so a leaf is not refined in some
    // of its directions only. With 17 points, a limit of 20 and two sons of 2 points each, 21
    // exceeds 20 and the step is refused; reaching exactly 20 is allowed.
    if (m_nbPoints + nbNewPoints > maxNbPoints) {
        std::ostringstream message;
        message << "In SparseSpaceGrid::refine: the next step would take the grid from " << m_nbPoints << " to "
                << m_nbPoints + nbNewPoints << " points, past the limit of " << maxNbPoints << ", with the error "
                << result.error << " still above the precision " << precision;
        throw std::runtime_error(message.str());
    }
    // The sons start as leaves without a cached error, so the next step asks the criterion for
    // them.
    for (const int direction : sonDirections) {
        const LevelPointMap::const_iterator added = refineLevel(chosen, direction);
        m_leafLevels.insert(added);
        result.newLevels.push_back(added);
    }
    return result;
}

// Repeats `refineStep`, then fills the values and surpluses of the points it added. `values` and
// `surplus` must hold one finite entry per existing point and come back longer when levels were
// added.
void SparseSpaceGrid::refine(const double& precision, const std::function<double(const Eigen::ArrayXd&)>& f,
                             const LevelError& levelError, const TotalError& totalError, Eigen::ArrayXd& values,
                             Eigen::ArrayXd& surplus, const size_t& maxNbPoints) {
    const std::string caller = "SparseSpaceGrid::refine";
    refuseChangeWhileAdapting(caller);
    // Written as a negated comparison so that NaN is refused too.
    if (!(precision > 0.)) {
        std::ostringstream message;
        message << "In " << caller << ": precision " << precision << ", expected a positive number";
        throw std::invalid_argument(message.str());
    }
    if (!f || !levelError || !totalError) {
        throw std::invalid_argument("In " + caller + ": the function or an error criterion is null");
    }
    prepareAdaptation(caller, values, surplus);
    // Such a large precision asks for no refinement: neither f nor the criteria are called, and
    // both arrays stay as given.
    if (precision >= 1e30) {
        recomputeSons();
        return;
    }
    resetLevelSets();
    LevelErrorMap cache;
    // The caller's arrays take the new entries only once the whole refinement has succeeded.
    Eigen::ArrayXd newValues = values;
    Eigen::ArrayXd newSurplus = surplus;
    try {
        RefineStepResult step;
        do {
            step = refineStep(newSurplus, levelError, totalError, precision, maxNbPoints, cache);
            const Eigen::Index nbPoints = static_cast<Eigen::Index>(getNbPoints());
            if (nbPoints > newSurplus.size()) {
                // Existing entries keep their place because new points are numbered after them;
                // the added tail is uninitialized until the loops below write it.
                newSurplus.conservativeResize(nbPoints);
                newValues.conservativeResize(nbPoints);
                // Sons of one level have equal index sums, such as (2,1) and (1,2) from (1,1), so
                // none is an ancestor of another and each can be completed in turn. Within a
                // level, all values must be in place before its surpluses are computed.
                for (const LevelPointMap::const_iterator& level : step.newLevels) {
                    for (auto iterator = getLevelGridIterator(level); iterator->isValid(); iterator->next()) {
                        const Eigen::ArrayXd x = iterator->getCoordinate();
                        double value;
                        {
                            const CallerCode inCallerCode(*this, Adaptation::refinement);
                            value = f(x);
                        }
                        if (!std::isfinite(value)) {
                            refuseSample(caller, iterator->getCount(), x, value);
                        }
                        newValues(iterator->getCount()) = value;
                    }
                    toHierarchizePByPLevel(newValues, level, newSurplus);
                }
            }
        } while (step.error > precision && !step.stop);
    } catch (...) {
        recomputeSons();
        throw;
    }
    recomputeSons();
    values.swap(newValues);
    surplus.swap(newSurplus);
}

// Takes the candidate with the smallest error and looks for a parent whose existing sons are all
// candidates. If there is one, those sons are removed and the parent, now a leaf, is returned;
// otherwise the end iterator is returned. Candidates are always leaves, so no removed level leaves
// a son behind.
LevelPointMap::const_iterator SparseSpaceGrid::coarsenStep(LevelErrorMap& candidates) {
    LevelErrorMap::iterator chosen = candidates.end();
    double smallest = 1e30;
    for (LevelErrorMap::iterator candidate = candidates.begin(); candidate != candidates.end(); ++candidate) {
        if (candidate->second < smallest) {
            smallest = candidate->second;
            chosen = candidate;
        }
    }
    if (chosen == candidates.end()) {
        candidates.clear(); // no candidate is below 1e30: nothing more to remove
        return m_dataSet->end();
    }
    const LevelIndex chosenLevel = chosen->first->first;
    std::vector<LevelPointMap::const_iterator> siblings;
    LevelIndex parentLevel;
    LevelIndex child;
    for (Eigen::Index i = 0; i < chosenLevel.size(); ++i) {
        // An index of 1 has no parent in that direction. The level with every index 1 therefore
        // has no parent at all and is never removed.
        if (chosenLevel(i) <= 1) {
            continue;
        }
        parentLevel = chosenLevel;
        --parentLevel(i);
        siblings.clear();
        bool usable = true;
        // For candidate (2,1) and parent (1,1), level (1,2) must also be a candidate if it exists.
        // Otherwise the parent would keep a son and could not become a leaf.
        for (Eigen::Index j = 0; j < chosenLevel.size() && usable; ++j) {
            child = parentLevel;
            ++child(j);
            const LevelPointMap::const_iterator entry = m_dataSet->find(child);
            if (entry == m_dataSet->end()) {
                continue;
            }
            usable = candidates.count(entry) > 0;
            siblings.push_back(entry);
        }
        if (!usable) {
            continue;
        }
        // The data set entry goes last: erasing it invalidates the iterator that the other two
        // containers are searched with.
        for (const LevelPointMap::const_iterator& sibling : siblings) {
            candidates.erase(sibling);
            m_leafLevels.erase(sibling);
            m_dataSet->erase(sibling);
        }
        const LevelPointMap::const_iterator parent = m_dataSet->find(parentLevel);
        m_refinedLevels.erase(parent);
        m_leafLevels.insert(parent);
        return parent;
    }
    // No parent can lose all its sons, so this candidate is given up; without this the loop in
    // `coarsen` would pick it again forever.
    candidates.erase(chosen);
    return m_dataSet->end();
}

// Gives the remaining points the numbers 0 to count - 1 in data set order and moves their
// surpluses and values along. If points 0, 1 and 4 remain in that order, point 4 becomes 2 and its
// value moves from entry 4 to entry 2. Returns the new number of points, which the calling code
// must store in `m_nbPoints`.
size_t SparseSpaceGrid::renumberPoints(Eigen::ArrayXd& surplus, Eigen::ArrayXd& values) {
    auto dataSet = std::make_shared<LevelPointMap>();
    Eigen::ArrayXd newSurplus(surplus.size());
    Eigen::ArrayXd newValues(values.size());
    size_t count = 0;
    for (const auto& level : *m_dataSet) {
        PositionPointMap& points = (*dataSet)[level.first];
        for (const auto& point : level.second) {
            points.emplace_hint(points.end(), point.first, count);
            newSurplus(count) = surplus(point.second);
            newValues(count) = values(point.second);
            ++count;
        }
    }
    newSurplus.conservativeResize(count);
    newValues.conservativeResize(count);
    surplus.swap(newSurplus);
    values.swap(newValues);
    // These sets hold iterators into the map that is replaced next, so they are emptied first.
    m_leafLevels.clear();
    m_refinedLevels.clear();
    m_dataSet = dataSet;
    return count;
}

// Removes leaf levels whose error is strictly below `precision`, working upwards as parents become
// leaves. During the loop the points keep their old numbers and `surplus` its old length, so the
// criterion can still index it; both arrays are shortened once at the end.
void SparseSpaceGrid::coarsen(const double& precision, const LevelError& levelError, Eigen::ArrayXd& values,
                              Eigen::ArrayXd& surplus) {
    const std::string caller = "SparseSpaceGrid::coarsen";
    refuseChangeWhileAdapting(caller);
    if (!levelError) {
        throw std::invalid_argument("In " + caller + ": the error criterion is null");
    }
    prepareAdaptation(caller, values, surplus);
    resetLevelSets();
    LevelErrorMap candidates;
    bool removed = false;
    try {
        for (const LevelPointMap::const_iterator& level : m_leafLevels) {
            const CallerCode inCallerCode(*this, Adaptation::coarsening);
            const double error = levelError(level, surplus);
            if (error < precision) {
                candidates.emplace(level, error);
            }
        }
        // The loop ends because each step drops a candidate, empties the list or removes at least
        // one level, and a parent joins the candidates only after such a removal.
        while (!candidates.empty()) {
            const LevelPointMap::const_iterator parent = coarsenStep(candidates);
            if (parent != m_dataSet->end()) {
                removed = true;
                double error;
                {
                    const CallerCode inCallerCode(*this, Adaptation::coarsening);
                    error = levelError(parent, surplus);
                }
                if (error < precision) {
                    candidates.emplace(parent, error);
                }
            }
        }
    } catch (...) {
        // Levels already removed leave gaps in the numbering: close them before leaving.
        if (removed) {
            // The arrays shrink together with the grid, so they still match it when the exception
            // reaches the caller.
            m_nbPoints = renumberPoints(surplus, values);
            recomputeSons();
        }
        throw;
    }
    // When nothing was removed, the numbering has no gaps and the caller's arrays stay untouched.
    if (removed) {
        m_nbPoints = renumberPoints(surplus, values);
        recomputeSons();
    }
}

} // namespace Murvex
