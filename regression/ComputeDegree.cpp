/*
 * Builds tables of exponents one dimension at a time, and counts the total-degree table without
 * building it. `operator()` starts from the single-coordinate table 0..degree and passes it
 * repeatedly through `extend`, which asks the virtual `rowMeasure` and `maxLastExponent` which
 * last exponents each row may take. Each pass relies on its input rows being in increasing
 * measure.
 */
#include "regression/ComputeDegree.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace Murvex {

ExponentTable ComputeDegree::operator()(const int& dimension, const int& degree) const {
    // A degree below -1 would ask for a negative row count.
    if (dimension < 1)
        throw std::invalid_argument("In ComputeDegree::operator(): dimension is " + std::to_string(dimension) +
                                    ", expected at least 1");
    if (degree < -1)
        throw std::invalid_argument("In ComputeDegree::operator(): degree is " + std::to_string(degree) +
                                    ", expected at least -1");
    // `degree + 1` would overflow, and the loop `i <= degree` could not end.
    if (degree == std::numeric_limits<int>::max())
        throw std::invalid_argument("In ComputeDegree::operator(): degree is " + std::to_string(degree) +
                                    ", its exponents do not fit in an int");
    // Degree -1 gives a table with no rows, and the extensions keep it empty.
    ExponentTable table(degree + 1, 1);
    for (int i = 0; i <= degree; ++i)
        table(i, 0) = i;
    // Each dimension extends the table of the one before, in a loop rather
    // than a recursion: the dimension is unbounded, the stack is not.
    for (int nbDim = 2; nbDim <= dimension; ++nbDim)
        table = extend(table, degree);
    return table;
}

ExponentTable ComputeDegree::extend(const ExponentTable& previous, int degree) const {
    const int nbPrevious = static_cast<int>(previous.rows());
    const int dimension = static_cast<int>(previous.cols()) + 1;
    std::vector<int> measures(nbPrevious);
    Eigen::Index nbRows = 0;
    for (int is = 0; is < nbPrevious; ++is) {
        measures[is] = rowMeasure(previous, is);
        // A row that admits no last exponent has a maximum of -1 and so adds 0 to the count.
        nbRows += maxLastExponent(degree, measures[is]) + 1;
    }
    // Tested before the allocation, because `row` below is an int.
    if (nbRows > std::numeric_limits<int>::max())
        throw std::invalid_argument("In ComputeDegree::operator(): " + std::to_string(nbRows) + " functions in " +
                                    std::to_string(dimension) + " dimensions up to degree " + std::to_string(degree) +
                                    ", more than an int counts");
    ExponentTable table(nbRows, dimension);
    int row = 0;
    for (int total = 0; total <= degree; ++total) {
        for (int measure = 0; measure <= total; ++measure) {
            // Finds the run [first, last) of rows sharing this measure; they are adjacent only
            // because the previous table is sorted by measure. An absent measure gives an empty
            // run.
            int first = 0;
            while (first < nbPrevious && measures[first] < measure)
                ++first;
            int last = first;
            while (last < nbPrevious && measures[last] == measure)
                ++last;
            // Keeps only the exponents that become allowed when the bound grows from `total - 1`
            // to `total`, so no row is written twice. For the sum, total 2 and measure 1 give
            // lowest = highest = 1. Two dimensions at degree 2 yield (0,0), (0,1), (1,0), (0,2),
            // (1,1), (2,0).
            const int lowest = maxLastExponent(total - 1, measure) + 1;
            const int highest = maxLastExponent(total, measure);
            for (int exponent = lowest; exponent <= highest; ++exponent) {
                for (int is = first; is < last; ++is) {
                    assert(row < nbRows);
                    table.row(row).head(dimension - 1) = previous.row(is);
                    table(row, dimension - 1) = exponent;
                    ++row;
                }
            }
        }
    }
    assert(row == nbRows);
    return table;
}

Eigen::Index nbTotalDegreeFunctions(int dimension, int degree, Eigen::Index limit) {
    if (dimension < 1 || degree < 0)
        return degree < 0 ? 0 : 1;
    // C(dimension + degree, k) for k = min(dimension, degree): each partial
    // product C(n - k + i, i) is a whole number, and every factor stays
    // far below 2^63 while the count is at most the limit.
    const Eigen::Index small = std::min(dimension, degree);
    const Eigen::Index large = std::max(dimension, degree);
    Eigen::Index count = 1;
    for (Eigen::Index i = 1; i <= small; ++i) {
        // Multiplying before dividing keeps the division exact: for dimension 2 and degree 3,
        // count goes 1, then 1 * 4 / 1 = 4, then 4 * 5 / 2 = 10.
        count = count * (large + i) / i;
        // The partial products only grow, so once one passes the limit the final count would too.
        if (count > limit)
            return limit + 1;
    }
    return count;
}

int ComputeDegreeSum::rowMeasure(const ExponentTable& table, const int& row) const {
    return table.cols() == 0 ? 0 : table.row(row).sum();
}

int ComputeDegreeSum::maxLastExponent(const int& bound, const int& measure) const {
    // The -1 lets callers add 1 and get 0, either as a number of exponents or as the lowest one to
    // try.
    return bound < measure ? -1 : bound - measure;
}

} // namespace Murvex
