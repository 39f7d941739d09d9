#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/python.hpp>
#include <Eigen/Dense>

#include "dp/StateWithStocks.h"
#include "grids/SpaceGrid.h"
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
/// what Python wrote into the column, and raises Python's `ValueError`
/// (naming `method`) when Python shrank the array in place.
class OwnedColumn {
public:
    explicit OwnedColumn(Eigen::Ref<const Eigen::ArrayXd> column);
    const boost::python::object& view() const { return m_view; }
    void writeBack(Eigen::Ref<Eigen::ArrayXd> column, const char* method) const;

    /// Refills the array with `column` when Python left it as it was made
    /// (shape, dtype, flags, data); otherwise makes a new one.
    void refill(Eigen::Ref<const Eigen::ArrayXd> column);

private:
    boost::python::object m_view;
    const void* m_data;
};

/// Reads the (values, controls) pair returned by a Python `stepOptimize`: a
/// tuple or list of two arrays. Anything else raises Python's `TypeError`.
std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> toArrayPair(const boost::python::object& result);

/// The items of Python lists as they were when taken, held so that an item
/// removed from a list cannot be freed and its address reused; `same` tells
/// whether the lists still hold the same items, each with the same C++
/// object (calling `__init__` again on a library object replaces it).
/// Needs the interpreter lock.
class ListSnapshot {
public:
    void take(std::initializer_list<const boost::python::list*> lists);
    bool same(std::initializer_list<const boost::python::list*> lists) const;

private:
    std::vector<boost::python::object> m_items;
    std::vector<const void*> m_holders; ///< per item, its C++ object (null for other objects)
};

/// The Python arguments of the `stepOptimize` calls of one step, built once:
/// `of` builds them at the first call and again only when the step hands
/// other vectors or the optimizer changed a list (items added, removed,
/// replaced or reinitialised). Needs the interpreter lock.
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
    ListSnapshot m_snapshot;
};

/// The list of continuation values (or controls) handed to every
/// `stepSimulate` of a forward step, with the grid and the method, built once: `of` builds
/// them at the first call and again only for other values or another grid,
/// or when the optimizer changed the list or one of its objects (items
/// added, removed, replaced or reinitialised). The objects are copies owned
/// by Python, so Python may keep them. Needs the interpreter lock.
class SimulateArguments {
public:
    const SimulateArguments& of(const std::shared_ptr<SpaceGrid>& grid,
                                const std::vector<GridAndRegressedValue>& values);
    const boost::python::object& getGrid() const { return m_gridObject; }
    const boost::python::list& getValues() const { return m_list; }

    /// The state and column objects handed to the calls of the step, one
    /// call at a time: `lend` gives them holding `state` and `column` (the
    /// state's value replaced whole, the column refilled or new), or null
    /// while a call has them (a call of the same step from another Python
    /// thread then makes its own). `giveBack` ends the loan once the call's
    /// results are read: an object that Python still holds (a reference or
    /// a weak reference of its own) is left to it, keeping the values its
    /// call ended with, and the next call gets a new one. Lent adds no
    /// reference, so the held one is the step's only one.
    struct Lent {
        const boost::python::object* state;
        OwnedColumn* column;
    };
    std::optional<Lent> lend(const StateWithStocks& state, Eigen::Ref<const Eigen::ArrayXd> column);
    void giveBack();

    /// The optimizer's method `name`, looked up by `find(name)` at its
    /// first use in the step (a step calls one method for every path).
    template <typename Find>
    const boost::python::object& method(const char* name, Find&& find) {
        if (m_methodName != name) {
            m_method = find(name);
            m_methodName = name;
        }
        return m_method;
    }

private:
    const char* m_methodName = nullptr;
    boost::python::object m_method;
    boost::python::object m_state;
    std::optional<OwnedColumn> m_column;
    bool m_lent = false;
    const std::vector<GridAndRegressedValue>* m_values = nullptr;
    const SpaceGrid* m_grid = nullptr;
    boost::python::object m_gridObject;
    boost::python::list m_list;
    boost::python::list m_gridList; ///< the grid object alone, watched as the items are
    ListSnapshot m_snapshot;
};

/// The arguments registered under one key, with the number of scopes that
/// registered them (two calls of one forward step from two Python threads
/// share its key).
template <typename Arguments>
struct ScopedArguments {
    int nbScopes = 0;
    Arguments arguments;
};

/// Registers an optimizer's arguments of one step under `key` while alive
/// (nothing when `map` is null): the step's calls find them there and build
/// them once; they go with the last scope of their key. Made and dropped with
/// the interpreter lock held.
template <typename Key, typename Arguments>
class ArgumentScope {
public:
    using Map = std::map<const Key*, ScopedArguments<Arguments>>;

    ArgumentScope(Map* map, const Key& key) : m_map(map), m_key(&key) {
        if (m_map) {
            ++(*m_map)[m_key].nbScopes;
        }
    }
    ~ArgumentScope() {
        if (m_map) {
            const auto found = m_map->find(m_key);
            if (--found->second.nbScopes == 0) {
                m_map->erase(found);
            }
        }
    }
    ArgumentScope(const ArgumentScope&) = delete;
    ArgumentScope& operator=(const ArgumentScope&) = delete;

private:
    Map* m_map;
    const Key* m_key;
};

} // namespace python
} // namespace Murvex
