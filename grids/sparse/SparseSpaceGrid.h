#pragma once

#include <array>
#include <functional>
#include <map>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "grids/SpaceGrid.h"
#include "grids/sparse/HierarchizeDataSet.h"
#include "grids/sparse/SparseDataSet.h"
#include "grids/sparse/SparseGridIterator.h"

namespace Murvex {

/// Default bound of the number of points of a grid that `refine` grows:
/// 2^20. A point takes about 170 bytes in two dimensions (data set, son
/// tables, values), so a grid refined to the bound takes a few hundred MB.
constexpr size_t kSparseRefineMaxPoints = size_t(1) << 20;

/// Orders level entries of a data set by their level multi-index.
struct OrderLevelEntry {
    bool operator()(const LevelPointMap::const_iterator& a, const LevelPointMap::const_iterator& b) const {
        return OrderTinyVector<char>()(a->first, b->first);
    }
};

/// Set of level entries ordered by their level multi-index.
using LevelEntrySet = std::set<LevelPointMap::const_iterator, OrderLevelEntry>;

/// A sparse grid on the box [lower bound, lower bound + domain size] of each
/// direction: the union of small tensor grids, one per level of its data set.
/// Points are numbered through the data set (not in walk order). The data set
/// and son tables are shared with copies, iterators and interpolators; a grid
/// copies a shared data set or son table before it changes it, so objects made
/// earlier keep describing the grid as it was. Read-only operations may run
/// from several threads; `refineLevel` and `recomputeSons` need the grid to
/// themselves. While `refine` or `coarsen` runs code of its caller (the sampled
/// function, the error criteria), the grid refuses every call that would change
/// it (`refine`, `coarsen`, `refineLevel`, `recomputeSons`) with
/// std::runtime_error "In <method>: the grid is being refined" (or "coarsened").
class SparseSpaceGrid : public SpaceGrid {
public:
    /// Empty grid: no arrays, no data set, no tables, 0 points.
    SparseSpaceGrid() = default;

    /// Unit cube of the weight's dimension, an empty data set and son table.
    SparseSpaceGrid(const int& levelMax, const Eigen::ArrayXd& weight, const size_t& degree);

    /// The box from `lowValues` with sides `sizeDomain`, an empty data set and son table.
    SparseSpaceGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain, const int& levelMax,
                    const Eigen::ArrayXd& weight, const size_t& degree);

    /// Reader form: copies the arrays and numbers, shares the data set and son table; nothing is computed.
    SparseSpaceGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain, const int& levelMax,
                    const Eigen::ArrayXd& weight, const std::shared_ptr<LevelPointMap>& dataSet,
                    const size_t& nbPoints, const size_t& degree, const std::shared_ptr<SonTable>& son,
                    const int& root);

    size_t getNbPoints() const override { return m_nbPoints; }
    int getDimension() const override { return static_cast<int>(m_lowValues.size()); }
    std::vector<std::array<double, 2>> getExtremeValues() const override;

    /// No coordinate x is within 100 eps (relative; 2.2e-13 absolute near 0) of an end of its direction or beyond.
    bool isStrictlyInside(const Eigen::ArrayXd& point) const override;

    /// Every coordinate within 2.2e-13 of its direction's interval (true for an empty point).
    bool isInside(const Eigen::ArrayXd& point) const override;

    /// Clamps each coordinate into its direction's interval.
    void truncatePoint(Eigen::ArrayXd& point) const override;

    std::shared_ptr<InterpolatorSpectral> createInterpolatorSpectral(const Eigen::ArrayXd& values) const override;

    /// Adds the son level of `level` in `direction` with all its points,
    /// numbered from the current number of points on, and returns its entry.
    /// The son tables stay as they are until `recomputeSons`. An existing son
    /// level is returned unchanged. Throws std::invalid_argument when the level
    /// would pass kSparseMaxLevel or the points would overflow an int.
    virtual LevelPointMap::const_iterator refineLevel(const LevelPointMap::const_iterator& level,
                                                      const int& direction) = 0;

    /// Nodal values (one per point) to hierarchical surpluses, in place. A
    /// degree other than 1, 2 or 3 prints "degree not provided " and throws
    /// std::invalid_argument; values of another length than the number of
    /// points throw std::invalid_argument; both leave the values untouched.
    virtual void toHierarchize(Eigen::ArrayXd& values) const = 0;

    /// The same for one row per function and one column per point.
    virtual void toHierarchizeVec(Eigen::ArrayXXd& values) const = 0;

    /// Surpluses of the listed points only, from the nodal values of the points
    /// and their ancestors; every other entry of `surplus` is left alone.
    virtual void toHierarchizePByP(const Eigen::ArrayXd& values, const std::vector<SparsePoint>& points,
                                   Eigen::ArrayXd& surplus) const = 0;
    virtual void toHierarchizePByPVec(const Eigen::ArrayXXd& values, const std::vector<SparsePoint>& points,
                                      Eigen::ArrayXXd& surplus) const = 0;

    /// Surpluses of the points of one level only.
    virtual void toHierarchizePByPLevel(const Eigen::ArrayXd& values, const LevelPointMap::const_iterator& level,
                                        Eigen::ArrayXd& surplus) const = 0;
    virtual void toHierarchizePByPLevelVec(const Eigen::ArrayXXd& values, const LevelPointMap::const_iterator& level,
                                           Eigen::ArrayXXd& surplus) const = 0;

    /// New iterator over the points of one level of the data set.
    virtual std::shared_ptr<SparseGridIterator> getLevelGridIterator(const LevelPointMap::const_iterator& level) const = 0;

    /// The same, moved forward `jump` points.
    virtual std::shared_ptr<SparseGridIterator> getLevelGridIteratorInc(const LevelPointMap::const_iterator& level,
                                                                        const int& jump) const = 0;

    /// Rebuilds the son tables (new tables when shared) from the data set,
    /// stores the root point number (-1 without root level) and returns it.
    virtual int recomputeSons() = 0;

    /// Error of one level from the surpluses (`maxAbsSurplusOfLevel` for the Python methods).
    using LevelError = std::function<double(const LevelPointMap::const_iterator&, const Eigen::ArrayXd&)>;
    /// Total error of a step from the errors of the leaf levels (`maxOfErrors`).
    using TotalError = std::function<double(const std::vector<double>&)>;

    /// Refines the grid where the surpluses are large: while the total error
    /// of a step is above `precision`, the leaf level of largest error gets
    /// its admissible son levels (those whose other parents are all refined
    /// and that stay within kSparseMaxLevel), `f` is sampled at their points
    /// and they are hierarchized point by point. When that leaf has no
    /// admissible son, the next leaf by error that has one is refined instead;
    /// when no leaf has one while the error is above the precision, throws
    /// std::runtime_error. Refinement also stops when no leaf has a positive
    /// error. With a precision of 1e30 or more only the son tables are rebuilt.
    /// On return `values` and `surplus` hold the value of f and the surplus of
    /// every point of the refined grid. A shared data set is copied first, so
    /// copies, iterators and interpolators made before keep the old grid; those
    /// that f makes keep the grid as it was then. The grid never holds more than `maxNbPoints` points
    /// (kSparseRefineMaxPoints by default), which bounds the memory that a
    /// function refinement cannot converge on (a jump, values that are not
    /// those of f) takes: a step that would pass it throws std::runtime_error
    /// before it adds any point. Throws std::invalid_argument for a precision
    /// of 0 or less, a null function, arrays of another length than the
    /// number of points or holding a value that is not finite, a grid without
    /// level, and a value of f that is not finite (the message names the
    /// point). On any failure (of f too, which propagates unchanged) the grid
    /// keeps the levels added so far with rebuilt son tables, and the arrays
    /// are left as they were. `f` and the criteria must not change the grid
    /// (see the class).
    void refine(const double& precision, const std::function<double(const Eigen::ArrayXd&)>& f,
                const LevelError& levelError, const TotalError& totalError, Eigen::ArrayXd& values,
                Eigen::ArrayXd& surplus, const size_t& maxNbPoints = kSparseRefineMaxPoints);

    /// Removes leaf levels whose error is below `precision`, smallest first
    /// (a level only together with every other son level of the same parent),
    /// renumbers the remaining points in data-set order, compacts both arrays
    /// to that numbering and rebuilds the son tables; without removal nothing
    /// changes. Same copying and refusals of the arrays as `refine`; the
    /// criterion must not change the grid.
    void coarsen(const double& precision, const LevelError& levelError, Eigen::ArrayXd& values,
                 Eigen::ArrayXd& surplus);

    /// Throws std::runtime_error "In <caller>: the grid is being refined" (or
    /// "coarsened") while `refine` or `coarsen` runs code of its caller.
    void refuseChangeWhileAdapting(const std::string& caller) const;

    /// The data set (shared, null for the empty grid).
    std::shared_ptr<LevelPointMap> getDataSet() const { return m_dataSet; }
    /// The same without a copy of the shared pointer.
    const LevelPointMap* dataSet() const { return m_dataSet.get(); }
    /// The son table (shared).
    std::shared_ptr<SonTable> getSonTable() const { return m_son; }
    /// The same table without a copy of the shared pointer (whose count
    /// threads evaluating at once would contend for); null without.
    const SonTable* sonTable() const { return m_son.get(); }

    const Eigen::ArrayXd& getLowValues() const { return m_lowValues; }
    const Eigen::ArrayXd& getSizeDomain() const { return m_sizeDomain; }
    const Eigen::ArrayXd& getWeight() const { return m_weight; }
    int getLevelMax() const { return m_levelMax; }
    size_t getDegree() const { return m_degree; }
    /// Number of the root point, -1 when the data set has no root level.
    int getRoot() const { return m_root; }

protected:
    /// What runs code of the caller at the moment.
    enum class Adaptation : char { none, refinement, coarsening };

    /// Marks the grid for as long as it lives as running code of the caller
    /// for `refine` or `coarsen`; the mark goes on an exception too.
    class CallerCode {
    public:
        CallerCode(SparseSpaceGrid& grid, Adaptation adaptation) : m_grid(grid) {
            m_grid.m_adaptation.running = adaptation;
        }
        ~CallerCode() { m_grid.m_adaptation.running = Adaptation::none; }
        CallerCode(const CallerCode&) = delete;
        CallerCode& operator=(const CallerCode&) = delete;

    private:
        SparseSpaceGrid& m_grid;
    };

    /// Level entries with an error, ordered by level.
    using LevelErrorMap = std::map<LevelPointMap::const_iterator, double, OrderLevelEntry>;

    /// Result of one refinement step: the new levels, the total error, and
    /// whether refinement has to stop whatever the error (no leaf has a positive error).
    struct RefineStepResult {
        std::vector<LevelPointMap::const_iterator> newLevels;
        double error = 0.;
        bool stop = false;
    };

    /// Fills the leaf-level and refined-level sets from the data set.
    void resetLevelSets();
    /// One refinement step; throws std::runtime_error, before adding any level,
    /// when its son levels would take the grid past `maxNbPoints` points or
    /// when no leaf level can be refined with the error above the precision.
    RefineStepResult refineStep(const Eigen::ArrayXd& surplus, const LevelError& levelError,
                                const TotalError& totalError, const double& precision, size_t maxNbPoints,
                                LevelErrorMap& cache);
    /// The directions in which `level` has an admissible son level: one whose
    /// other parents exist and are refined and that stays within kSparseMaxLevel.
    std::vector<int> admissibleSonDirections(const LevelPointMap::const_iterator& level) const;
    /// The leaf level of largest error (`errors` in leaf-set order; the first
    /// of equal errors) that has an admissible son, with those directions; the
    /// data set's end when none has one.
    LevelPointMap::const_iterator refinableLeafByError(const std::vector<double>& errors,
                                                       std::vector<int>& directions) const;
    /// Copies the data set when code of the caller took a share of it since,
    /// and moves the level sets, the cache and `level` to the copy.
    void ownDataSetDuringRefinement(LevelErrorMap& cache, LevelPointMap::const_iterator& level);
    /// Removes the candidate of smallest error with its sibling levels; the
    /// parent level that became a leaf, or the data set's end.
    LevelPointMap::const_iterator coarsenStep(LevelErrorMap& candidates);
    /// Renumbers the points in data-set order into a new data set and compacts both arrays; the new count.
    size_t renumberPoints(Eigen::ArrayXd& surplus, Eigen::ArrayXd& values);
    /// Checks what `refine` and `coarsen` need and takes a data set of its own.
    void prepareAdaptation(const std::string& caller, const Eigen::ArrayXd& values, const Eigen::ArrayXd& surplus);

    /// Copies the data set when it is shared, so that copies and iterators
    /// made earlier keep the old one; `level` is moved to the same level of the
    /// copy. The level sets, which point into the old data set, are emptied.
    void ownDataSet(LevelPointMap::const_iterator& level);

    /// A son table of its own: a new one when the current one is shared or absent.
    static void ownTable(std::shared_ptr<SonTable>& table);

    /// Whether level 1 holds boundary points (only its centre then has sons).
    virtual bool hasBoundaryPoints() const = 0;

    /// Number of points that `refineLevel(level, direction)` adds: two per father.
    static size_t nbSonPoints(const LevelPointMap::const_iterator& level, int direction, bool withBoundary);

    /// `refineLevel` of both grids (`className` for messages); `withBoundary`
    /// selects the sons of a level-1 centre.
    LevelPointMap::const_iterator refineLevelOf(const char* className, LevelPointMap::const_iterator level,
                                                int direction, bool withBoundary);

    /// Refuses values whose number (entries or columns) is not the number of points.
    void checkNbValues(const std::string& caller, Eigen::Index nbValues) const;

    /// The point mapped into the unit cube; refuses a point shorter than the dimension.
    Eigen::ArrayXd unitPointOf(const std::string& caller, const Eigen::ArrayXd& point) const;

    /// `createInterpolator` of both grids: the instance of `Interpolator` for the
    /// grid's degree on the given tables; a degree other than 1 to 3 prints
    /// "degree not provided " and throws std::invalid_argument.
    template <template <class, class, class> class Interpolator, class... Tables>
    std::shared_ptr<Murvex::Interpolator> interpolatorOfDegree(const std::string& caller, const Eigen::ArrayXd& point,
                                                               const Tables&... tables) const;

    /// Refuses a grid without data set (made by the constructor without arguments).
    void checkDataSet(const std::string& caller) const;

    /// Checks the degree: 1 to 3, or prints "degree not provided " and throws std::invalid_argument.
    void checkDegree() const;

    /// Whole-grid hierarchization with the line policies of the grid's kind,
    /// chosen by degree, along the son table and `neighbours` (the
    /// boundary-neighbour table, null without boundary points); a grid
    /// without data set leaves the values unchanged.
    template <class Lin, class Quad, class Cubic, class Values>
    void hierarchizeWith(const char* className, const char* method, const SonTable* neighbours,
                         Values& values) const {
        if (!m_dataSet || m_dataSet->empty()) {
            return;
        }
        checkDegree();
        if (static_cast<size_t>(nbValuesOf(values)) != m_nbPoints) {
            checkNbValues(std::string(className) + "::" + method, nbValuesOf(values));
        }
        const int nbDim = static_cast<int>(m_weight.size());
        if (m_degree == 1) {
            hierarchizeDataSet<Lin>(*m_dataSet, nbDim, m_son.get(), neighbours, m_root, values);
        } else if (m_degree == 2) {
            hierarchizeDataSet<Quad>(*m_dataSet, nbDim, m_son.get(), neighbours, m_root, values);
        } else {
            hierarchizeDataSet<Cubic>(*m_dataSet, nbDim, m_son.get(), neighbours, m_root, values);
        }
    }

    static Eigen::Index nbValuesOf(const Eigen::ArrayXd& values) { return values.size(); }
    static Eigen::Index nbValuesOf(const Eigen::ArrayXXd& values) { return values.cols(); }

    Eigen::ArrayXd m_lowValues;  ///< lower end of the domain per direction
    Eigen::ArrayXd m_sizeDomain; ///< width of the domain per direction
    Eigen::ArrayXd m_weight;     ///< anisotropy weights of the level set
    int m_levelMax = 0;
    size_t m_nbPoints = 0;
    std::shared_ptr<LevelPointMap> m_dataSet;
    size_t m_degree = 0; ///< 1 linear, 2 quadratic, 3 cubic
    std::shared_ptr<SonTable> m_son;
    int m_root = 0;
    LevelEntrySet m_leafLevels;    ///< levels without a son level (refinement only)
    LevelEntrySet m_refinedLevels; ///< levels with a son level (refinement only)

private:
    /// What runs code of the caller; a copy of a grid runs nothing, and an
    /// assignment keeps the mark of the grid assigned to.
    struct AdaptationMark {
        Adaptation running = Adaptation::none;
        AdaptationMark() = default;
        AdaptationMark(const AdaptationMark&) noexcept {}
        AdaptationMark& operator=(const AdaptationMark&) noexcept { return *this; }
    };
    AdaptationMark m_adaptation;
};

} // namespace Murvex
