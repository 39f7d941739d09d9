#pragma once

#include <Eigen/Dense>

namespace Murvex {

/// Exponent table: one row per multi-index, one column per dimension.
using ExponentTable = Eigen::Array<int, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

/// Abstract generator of exponent tables. `operator()` builds the table for
/// one dimension, then for each further dimension extends each row of the table so far by the last exponents
/// that `maxLastExponent` allows, stage by stage of the measure that
/// `rowMeasure` gives to the first d - 1 exponents. Rows of a table come in
/// increasing measure. Holds no data; safe to call from several threads.
class ComputeDegree {
public:
    virtual ~ComputeDegree() {}

    /// Table for `dimension` coordinates up to `degree`. Raises
    /// std::invalid_argument for a dimension below 1, a degree below -1 or
    /// the largest int, and a row count beyond the int range.
    virtual ExponentTable operator()(const int& dimension, const int& degree) const;

    /// Measure of row `row` of `table`.
    virtual int rowMeasure(const ExponentTable& table, const int& row) const = 0;

    /// Largest last exponent allowed for a row of the given measure under
    /// `bound`; -1 when there is none.
    virtual int maxLastExponent(const int& bound, const int& measure) const = 0;

private:
    /// The table of one more dimension than `previous`.
    ExponentTable extend(const ExponentTable& previous, int degree) const;
};

/// Number of rows of the total-degree table, C(dimension + degree, dimension)
/// (0 for degree -1), computed without building it; `limit` + 1 when it
/// exceeds `limit` (at most the int range).
Eigen::Index nbTotalDegreeFunctions(int dimension, int degree, Eigen::Index limit);

/// Total-degree generator: every multi-index of non-negative entries whose
/// sum is at most the degree, C(d + degree, d) rows, by increasing sum and,
/// within one sum, by decreasing last exponent, ties in the order of the
/// table for d - 1 coordinates.
class ComputeDegreeSum : public ComputeDegree {
public:
    /// Sum of the entries of the row (0 for a table without columns).
    int rowMeasure(const ExponentTable& table, const int& row) const override;

    /// bound - measure, or -1 when bound < measure.
    int maxLastExponent(const int& bound, const int& measure) const override;
};

} // namespace Murvex
