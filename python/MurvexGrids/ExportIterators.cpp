/*
 * Registers the abstract grid iterator with Python, then five library iterators derived from it
 * through one template. Each operation of a library iterator has two overloads, one making the
 * virtual call for objects the library made and one calling the default_ method for objects made
 * from Python. Reading coordinates is the one operation guarded here: the iterator must be on a
 * point, otherwise an exception carrying the class's qualified name is thrown. A walk therefore
 * tests isValid, reads the point, then moves on.
 */
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/python.hpp>

#include "python/MurvexGrids/Exports.h"
#include "python/MurvexGrids/FullGeneralGridIteratorWrap.h"
#include "python/MurvexGrids/FullLegendreGridIteratorWrap.h"
#include "python/MurvexGrids/FullRegularGridIteratorWrap.h"
#include "python/MurvexGrids/GridIteratorWrap.h"
#include "python/MurvexGrids/SparseGridIteratorWrap.h"
#include "python/common/PythonWrap.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

// Declared without a body on purpose of use: an iterator type lacking a specialization below fails
// to compile in requireValid instead of producing a message without a name.
template <typename Iterator>
struct IteratorName;
template <>
struct IteratorName<FullRegularGridIterator> {
    static constexpr const char* getCoordinate = "FullRegularGridIterator::getCoordinate";
};
template <>
struct IteratorName<FullGeneralGridIterator> {
    static constexpr const char* getCoordinate = "FullGeneralGridIterator::getCoordinate";
};
template <>
struct IteratorName<FullLegendreGridIterator> {
    static constexpr const char* getCoordinate = "FullLegendreGridIterator::getCoordinate";
};
template <>
struct IteratorName<SparseGridNoBoundIterator> {
    static constexpr const char* getCoordinate = "SparseGridNoBoundIterator::getCoordinate";
};
template <>
struct IteratorName<SparseGridBoundIterator> {
    static constexpr const char* getCoordinate = "SparseGridBoundIterator::getCoordinate";
};

/// Past its last point an iterator has no current point to read (on an empty
/// mesh its index would be out of range).
template <typename Iterator>
void requireValid(bool valid) {
    // The caller passes the validity in rather than the iterator, because the two overloads of
    // getCoordinate obtain it in different ways, one virtually and one from the library
    // implementation.
    if (!valid) {
        // For a regular grid the text reads "In FullRegularGridIterator::getCoordinate: the
        // iterator is not on a point". Boost.Python turns std::invalid_argument into Python's
        // ValueError.
        throw std::invalid_argument(std::string("In ") + IteratorName<Iterator>::getCoordinate +
                                    ": the iterator is not on a point");
    }
}

/// Binds the five operations twice: the virtual operation for objects made by
/// the library, the library implementation for objects made from Python
/// (tried first), which is what a Python override reaches through its base.
template <typename Iterator, typename Wrap>
void exportConcreteIterator(const char* name, const char* doc) {
    // Only five operations are bound here. getNbPointRelative is found through the GridIterator
    // base, whose binding makes a virtual call and so still reaches the concrete iterator.
    bp::class_<Wrap, std::shared_ptr<Wrap>, bp::bases<GridIterator>, boost::noncopyable>(name, doc,
                                                                                       bp::init<>())
        .def("getCoordinate", +[](const Iterator& iterator) {
            // The test has to precede the read, and both go through virtual calls, so they
            // describe the same iterator state.
            requireValid<Iterator>(iterator.isValid());
            return iterator.getCoordinate();
        }, bp::args("self"))
        .def("getCoordinate", +[](const Wrap& iterator) {
            // Validity and coordinates both come from the library implementation. Calling
            // isValid() here would ask a Python override, whose answer need not match the
            // library's own position, and the guard would no longer protect the read below.
            requireValid<Iterator>(iterator.default_isValid());
            return iterator.default_getCoordinate();
        }, bp::args("self"),
             "Coordinates of the current point (float array of shape (d, 1), d the grid's dimension); raises "
             "ValueError past the last point.")
        .def("isValid", +[](const Iterator& iterator) { return iterator.isValid(); }, bp::args("self"))
        .def("isValid", +[](const Wrap& iterator) { return iterator.default_isValid(); }, bp::args("self"),
             "Whether the iterator is on a point (bool).")
        .def("next", +[](Iterator& iterator) { iterator.next(); }, bp::args("self"))
        .def("next", +[](Wrap& iterator) { iterator.default_next(); }, bp::args("self"),
             "Moves to the next point of the walk.")
        .def("nextInc", +[](Iterator& iterator, const int& nb) { iterator.nextInc(nb); }, bp::args("self", "nb"))
        .def("nextInc", +[](Wrap& iterator, const int& nb) { iterator.default_nextInc(nb); }, bp::args("self", "nb"),
             "Moves nb (int) points forward.")
        .def("getCount", +[](const Iterator& iterator) { return iterator.getCount(); }, bp::args("self"))
        .def("getCount", +[](const Wrap& iterator) { return iterator.default_getCount(); }, bp::args("self"),
             "Number of the current point in the grid (int).");
}

} // namespace

void exportIterators() {
    // The pure_virtual bindings dispatch to the override of the object at hand. They offer no
    // default to fall back on, unlike the concrete classes, where a Python subclass may override
    // some operations and inherit the others.
    bp::class_<GridIteratorWrap, std::shared_ptr<GridIteratorWrap>, boost::noncopyable>(
        "GridIterator",
        "Walk over the points of a grid; a Python subclass writes every method, and the steps move it by next, "
        "or by nextInc(1) when its class defines no next.",
        bp::init<>())
        .def("getCoordinate", bp::pure_virtual(&GridIterator::getCoordinate), bp::args("self"),
             "Coordinates of the current point: d floats (a 1-D array or an array of shape (d, 1)).")
        .def("isValid", bp::pure_virtual(&GridIterator::isValid), bp::args("self"),
             "Whether the iterator is on a point (bool).")
        .def("next", bp::pure_virtual(&GridIterator::next), bp::args("self"), "Moves to the next point of the walk.")
        .def("nextInc", bp::pure_virtual(&GridIterator::nextInc), bp::args("self", "nb"),
             "Moves nb (int) points forward.")
        .def("getCount", bp::pure_virtual(&GridIterator::getCount), bp::args("self"),
             "Number of the current point in the grid (int, 0 <= count < number of points).")
        .def("getNbPointRelative", bp::pure_virtual(&GridIterator::getNbPointRelative), bp::args("self"),
             "Number of points this iterator's share of the walk visits (int).");
    registerSharedBaseToPython<GridIterator>();

    // The C++ types and the Python name are given separately and nothing ties them together, so a
    // new iterator needs matching arguments here and its own IteratorName specialization above.
    exportConcreteIterator<FullGeneralGridIterator, FullGeneralGridIteratorWrap>(
        "FullGeneralGridIterator", "Walk over a general grid, dimension 0 fastest.");
    exportConcreteIterator<FullRegularGridIterator, FullRegularGridIteratorWrap>(
        "FullRegularGridIterator", "Walk over a regular grid, dimension 0 fastest.");
    exportConcreteIterator<FullLegendreGridIterator, FullLegendreGridIteratorWrap>(
        "FullLegendreGridIterator", "Walk over a Legendre grid (every Gauss-Lobatto node), dimension 0 fastest.");
    // Walk order and point number differ for the sparse iterators, so Python code that stores a
    // value per point has to index by getCount and not by a counter of its own loop.
    exportConcreteIterator<SparseGridNoBoundIterator, SparseGridNoBoundIteratorWrap>(
        "SparseGridNoBoundIterator",
        "Walk over a sparse grid without boundary points, level by level; getCount gives the point number, which "
        "is not the walk index. Made by grid.getGridIterator(); one made by SparseGridNoBoundIterator() has no "
        "grid and is invalid (getCoordinate raises ValueError, getCount IndexError).");
    exportConcreteIterator<SparseGridBoundIterator, SparseGridBoundIteratorWrap>(
        "SparseGridBoundIterator",
        "Walk over a sparse grid with boundary points, level by level; getCount gives the point number, which is "
        "not the walk index. Made by grid.getGridIterator(); one made by SparseGridBoundIterator() has no grid "
        "and is invalid (getCoordinate raises ValueError, getCount IndexError).");
}

} // namespace python
} // namespace Murvex
