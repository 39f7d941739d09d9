/*
 * Checks that walkGrid records the points an iterator visits and refuses iterators that do not
 * visit each point exactly once. A scripted iterator replays a list of point numbers, and a
 * scripted grid hands out such iterators while claiming a point count of its own, so the two can
 * disagree. One test covers a valid walk; a parameterised suite runs the broken ones and compares
 * the full error text.
 */
#include "dp/GridWalkDetail.h"

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "grids/GridIterator.h"
#include "grids/SpaceGrid.h"
#include "tests/common/ExpectThrow.h"

namespace {

using Murvex::GridIterator;
using Murvex::test::throwsMessage;

/// Walks the listed point numbers at coordinate = walk index; `step` is what
/// `next` adds to the index, `endless` keeps it valid past the list (counts
/// then repeat the last one).
class ListIterator : public GridIterator {
public:
    ListIterator(std::vector<int> counts, int step, bool endless)
        : m_counts(std::move(counts)), m_step(step), m_endless(endless) {}
    Eigen::ArrayXd getCoordinate() const override { return Eigen::ArrayXd::Constant(1, m_position); }
    bool isValid() const override { return m_endless || m_position < static_cast<int>(m_counts.size()); }
    void next() override { m_position += m_step; }
    void nextInc(const int& nb) override { m_position += nb * m_step; }
    int getCount() const override {
        // Past the end, the index is held at the last element: with counts {0, 1, 2} and position
        // 3 the answer is 2. The list must not be empty, as it then has no last element; an
        // iterator that is not endless reports itself invalid from the start in that case.
        return m_counts[std::min<size_t>(m_position, m_counts.size() - 1)];
    }
    void jumpToAndInc(const int&, const int&, const int& jump) override { m_position = jump; }
    int getRelativePosition() const override { return m_position; }
    int getNbPointRelative() const override { return static_cast<int>(m_counts.size()); }
    void reset() override { m_position = 0; }

private:
    std::vector<int> m_counts;
    int m_step;
    bool m_endless;
    int m_position = 0;
};

/// A grid of `nbPoints` points of dimension 1 whose iterator is a ListIterator.
class ListGrid : public Murvex::SpaceGrid {
public:
    // The point count is independent of the list on purpose of the tests: a grid of 3 points with
    // the list {0, 2} gives a walk that misses point 1.
    ListGrid(size_t nbPoints, std::vector<int> counts, int step = 1, bool endless = false)
        : m_nbPoints(nbPoints), m_counts(std::move(counts)), m_step(step), m_endless(endless) {}
    size_t getNbPoints() const override { return m_nbPoints; }
    std::shared_ptr<GridIterator> getGridIterator() const override {
        // Each call gives a new iterator at position 0, so one grid can be walked repeatedly
        // without a reset.
        return std::make_shared<ListIterator>(m_counts, m_step, m_endless);
    }
    // Null here means that a walk has to go through getGridIterator.
    std::shared_ptr<GridIterator> getGridIteratorInc(const int&) const override { return nullptr; }
    std::shared_ptr<Murvex::Interpolator> createInterpolator(const Eigen::ArrayXd&) const override { return nullptr; }
    std::shared_ptr<Murvex::InterpolatorSpectral> createInterpolatorSpectral(const Eigen::ArrayXd&) const override {
        return nullptr;
    }
    int getDimension() const override { return 1; }
    std::vector<std::array<double, 2>> getExtremeValues() const override { return {{0., 1.}}; }
    bool isStrictlyInside(const Eigen::ArrayXd&) const override { return true; }
    bool isInside(const Eigen::ArrayXd&) const override { return true; }
    void truncatePoint(Eigen::ArrayXd&) const override {}

private:
    size_t m_nbPoints;
    std::vector<int> m_counts;
    int m_step;
    bool m_endless;
};

TEST(GridWalk, KeepsTheCountsAndCoordinatesInWalkOrder) {
    const Murvex::detail::GridWalk walk = Murvex::detail::walkGrid(ListGrid(3, {2, 0, 1}), 3, 1, "Test::walk");
    EXPECT_EQ(walk.counts, (std::vector<int>{2, 0, 1}));
    ASSERT_EQ(walk.coordinates.size(), 3u);
    // Coordinates follow the walk, not the point numbers: point 2 is visited first and so has
    // coordinate 0.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(walk.coordinates[k](0), k);
}

struct WalkCase {
    const char* name;
    ListGrid grid;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WalkCase. Without it, a parameter would be printed as raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class RefusedWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(RefusedWalk, IsRefusedWithItsMessage) {
    const WalkCase& c = GetParam();
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { Murvex::detail::walkGrid(c.grid, static_cast<int>(c.grid.getNbPoints()), 1, "Test::walk"); }, c.message));
}

// Two cases would loop forever without a check in the walk. With step 0 the position stays at 0
// and remains valid, and the second visit to point 0 stops it. The endless case would next give
// point 2 again, yet its message is about the walk not ending, so that check must come before the
// one for repeats. Point numbers run from 0 to 2, which makes 3 the smallest number out of range.
// The case names become test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Walks, RefusedWalk,
    ::testing::Values(
        WalkCase{"NoPoint", ListGrid(3, {}), "In Test::walk: the grid's iterator visits 0 of the 3 points of the grid, "
                                             "never point 0"},
        WalkCase{"MissingPoint", ListGrid(3, {0, 2}),
                 "In Test::walk: the grid's iterator visits 2 of the 3 points of the grid, never point 1"},
        WalkCase{"NextDoesNotMove", ListGrid(3, {0, 1, 2}, 0),
                 "In Test::walk: the grid's iterator visits point 0 twice: every point is expected once"},
        WalkCase{"RepeatedPoint", ListGrid(3, {0, 1, 1}),
                 "In Test::walk: the grid's iterator visits point 1 twice: every point is expected once"},
        WalkCase{"NeverEnds", ListGrid(3, {0, 1, 2}, 1, true),
                 "In Test::walk: the grid's iterator is still valid after visiting all 3 points of the grid: its "
                 "walk does not end"},
        WalkCase{"CountBeyondThePoints", ListGrid(3, {0, 3, 1}),
                 "In Test::walk: the iterator's getCount gave 3, the grid has 3 points"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
