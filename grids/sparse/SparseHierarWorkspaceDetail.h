#pragma once

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <Eigen/Dense>

#include "grids/sparse/SparseDataSet.h"

namespace Murvex {
namespace detail {

/// Work values of a line hierarchization, allocated once per call: a zero, the
/// two boundary values of a line, then three slots (value, linear surplus,
/// extrapolated neighbour) per level along the line. A slot is a double for
/// the scalar form and a column with one entry per function for the vector
/// form, so the recursion allocates nothing per point.
template <class Values>
class HierarWorkspace;

/// Slot numbers shared by both forms.
struct HierarSlots {
    static constexpr int kZero = 0;
    static constexpr int kLeftBoundary = 1;
    static constexpr int kRightBoundary = 2;
    static int value(int level) { return 3 * level; }
    static int linear(int level) { return 3 * level + 1; }
    static int extrapolated(int level) { return 3 * level + 2; }
    /// Slots needed for the levels of `dataSet`.
    static int count(const LevelPointMap& dataSet) {
        int top = 1;
        for (const auto& level : dataSet) {
            for (Eigen::Index id = 0; id < level.first.size(); ++id) {
                top = std::max(top, static_cast<int>(level.first(id)));
            }
        }
        return 3 * top + 3;
    }
};

template <>
class HierarWorkspace<Eigen::ArrayXd> {
public:
    HierarWorkspace(const Eigen::ArrayXd& /*values*/, int nbSlots) : m_slots(nbSlots, 0.) {}
    double& slot(int s) { return m_slots[s]; }
    static double in(const Eigen::ArrayXd& values, int point) { return values(point); }
    static double& out(Eigen::ArrayXd& values, int point) { return values(point); }
    static Eigen::Index nbPointsOf(const Eigen::ArrayXd& values) { return values.size(); }

private:
    std::vector<double> m_slots;
};

template <>
class HierarWorkspace<Eigen::ArrayXXd> {
public:
    HierarWorkspace(const Eigen::ArrayXXd& values, int nbSlots) : m_slots(Eigen::ArrayXXd::Zero(values.rows(), nbSlots)) {}
    Eigen::ArrayXXd::ColXpr slot(int s) { return m_slots.col(s); }
    static Eigen::ArrayXXd::ConstColXpr in(const Eigen::ArrayXXd& values, int point) { return values.col(point); }
    static Eigen::ArrayXXd::ColXpr out(Eigen::ArrayXXd& values, int point) { return values.col(point); }
    static Eigen::Index nbPointsOf(const Eigen::ArrayXXd& values) { return values.cols(); }

private:
    Eigen::ArrayXXd m_slots;
};

/// The tables that the line walks follow: the son table and, for a grid
/// with boundary points, the boundary-neighbour table (one row per point, one
/// column per direction, entries -1 or point numbers below `nbPoints`), with
/// the deepest level of the data set.
struct HierarLines {
    const SonTable& son;
    const SonTable* neighbours;
    int maxLevel;
    long long nbPoints;

    /// Counts a point a walk reaches at `level`; tables that lead a walk
    /// below the deepest level or through more points than the grid has do
    /// not describe the data set: std::invalid_argument.
    void visit(int level, long long& count) const {
        if (level > maxLevel || ++count > nbPoints) {
            refuse();
        }
    }
    [[noreturn]] static void refuse() {
        throw std::invalid_argument("In hierarchizeDataSet: the son tables do not match the data set");
    }
};

/// Cubic coefficients (c1, c2) of a point at position i along a line: the
/// table {0, 1, 1, 0} on i mod 4 picks k, c1 is entry k and c2 entry k + 2.
constexpr int kCubicPick[4] = {0, 1, 1, 0};
constexpr double kCubicCoefficients[4] = {-0.375, -0.125, 0.03125, -0.03125};
inline double cubicFather(unsigned int position) { return kCubicCoefficients[kCubicPick[position % 4]]; }
inline double cubicGrandFather(unsigned int position) { return kCubicCoefficients[kCubicPick[position % 4] + 2]; }

/// Value slot of level l = input value of point n; linear slot = that value
/// minus the mean of the two neighbour slots.
template <class Values>
void loadLinear(HierarWorkspace<Values>& work, const Values& in, int n, int l, int left, int right) {
    work.slot(HierarSlots::value(l)) = HierarWorkspace<Values>::in(in, n);
    work.slot(HierarSlots::linear(l)) =
        work.slot(HierarSlots::value(l)) - (work.slot(left) + work.slot(right)) * 0.5;
}

/// Surplus of point n at level l: its linear surplus less a quarter of its father's.
template <class Values>
void storeQuadratic(HierarWorkspace<Values>& work, Values& out, int n, int l, int fatherLinear) {
    HierarWorkspace<Values>::out(out, n) = work.slot(HierarSlots::linear(l)) - 0.25 * work.slot(fatherLinear);
}

/// Surplus of point n at level l and position i: (c1 lin(F) + lin(P)) + c2 lin(G).
template <class Values>
void storeCubic(HierarWorkspace<Values>& work, Values& out, int n, int l, unsigned int i, int fatherLinear,
                int grandFatherLinear) {
    HierarWorkspace<Values>::out(out, n) =
        (cubicFather(i) * work.slot(fatherLinear) + work.slot(HierarSlots::linear(l))) +
        cubicGrandFather(i) * work.slot(grandFatherLinear);
}

} // namespace detail
} // namespace Murvex
