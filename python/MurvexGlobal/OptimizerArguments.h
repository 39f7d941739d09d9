#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <boost/python.hpp>
#include <Eigen/Dense>

#include "regression/ContinuationValue.h"
#include "regression/GridAndRegressedValue.h"

namespace Murvex {
namespace python {

/// Python forms of the arguments and results of the optimizer operations that
/// the steps call from worker threads. Every function needs the interpreter lock.

/// A list of the regression module's "ContinuationValue" objects (copies).
boost::python::list continuationValuesToList(const std::vector<ContinuationValue>& condExp);

/// A list of the regression module's "GridAndRegressedValue" objects (copies
/// that share grid, regressor and interpolators).
boost::python::list gridAndRegressedValuesToList(const std::vector<GridAndRegressedValue>& values);

/// A list of read-only NumPy arrays viewing the given arrays without copying
/// them (shape rows x columns); each view keeps its array alive. An empty
/// pointer gives `None`.
boost::python::list readOnlyViews(const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& arrays);

/// A copy of a column seen from Python as a writable one-dimensional NumPy
/// array that owns the copy, so that Python may keep it; `writeBack` copies
/// what Python wrote into the column.
class OwnedColumn {
public:
    explicit OwnedColumn(Eigen::Ref<const Eigen::ArrayXd> column);
    const boost::python::object& view() const { return m_view; }
    void writeBack(Eigen::Ref<Eigen::ArrayXd> column) const { column = *m_copy; }

private:
    std::shared_ptr<Eigen::ArrayXd> m_copy;
    boost::python::object m_view;
};

/// Reads the (values, controls) pair returned by a Python `stepOptimize`: a
/// tuple or list of two arrays. Anything else raises Python's `TypeError`.
std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> toArrayPair(const boost::python::object& result);

/// The Python arguments of the `stepOptimize` calls of one step, built once:
/// `of` builds them at the first call and again only when the step hands
/// other vectors or the optimizer changed a list (items added, removed or
/// replaced). Needs the interpreter lock.
class StepArguments {
public:
    const StepArguments& of(const std::vector<ContinuationValue>& condExp,
                            const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn);
    const boost::python::list& getContinuationValues() const { return m_condExpList; }
    const boost::python::list& getViews() const { return m_views; }

private:
    const std::vector<ContinuationValue>* m_condExp = nullptr;
    boost::python::list m_condExpList;
    boost::python::list m_views;
    std::vector<boost::python::object> m_items; // the items of both lists when built, held
};

} // namespace python
} // namespace Murvex
