#include "regression/ComputeDegree.h"

#include <cassert>
#include <stdexcept>
#include <string>
#include <vector>

namespace Murvex {

ExponentTable ComputeDegree::operator()(const int& dimension, const int& degree) const {
    // The recursion only stops at dimension 1, and a degree below -1 would ask
    // for a negative row count.
    if (dimension < 1)
        throw std::invalid_argument("In ComputeDegree::operator(): dimension is " + std::to_string(dimension) +
                                    ", expected at least 1");
    if (degree < -1)
        throw std::invalid_argument("In ComputeDegree::operator(): degree is " + std::to_string(degree) +
                                    ", expected at least -1");
    if (dimension == 1) {
        ExponentTable table(degree + 1, 1);
        for (int i = 0; i <= degree; ++i)
            table(i, 0) = i;
        return table;
    }
    const ExponentTable previous = (*this)(dimension - 1, degree);
    const int nbPrevious = static_cast<int>(previous.rows());
    std::vector<int> measures(nbPrevious);
    int nbRows = 0;
    for (int is = 0; is < nbPrevious; ++is) {
        measures[is] = rowMeasure(previous, is);
        nbRows += maxLastExponent(degree, measures[is]) + 1;
    }
    ExponentTable table(nbRows, dimension);
    int row = 0;
    for (int total = 0; total <= degree; ++total) {
        for (int measure = 0; measure <= total; ++measure) {
            int first = 0;
            while (first < nbPrevious && measures[first] < measure)
                ++first;
            int last = first;
            while (last < nbPrevious && measures[last] == measure)
                ++last;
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

int ComputeDegreeSum::rowMeasure(const ExponentTable& table, const int& row) const {
    return table.cols() == 0 ? 0 : table.row(row).sum();
}

int ComputeDegreeSum::maxLastExponent(const int& bound, const int& measure) const {
    return bound < measure ? -1 : bound - measure;
}

} // namespace Murvex
