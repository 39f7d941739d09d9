/*
 * Binds the full grids and their common SpaceGrid base to Python through Boost.Python. Two
 * templates define the shared sets of methods, and a small traits struct gives them the qualified
 * name that an argument error reports. Operations that depend on a fitting argument or a grid with
 * points check that first and then forward to the C++ method. The base is registered before the
 * classes that name it in bp::bases, the sparse grids follow from their own function, and the
 * shared-pointer conversion comes last.
 */
#include <memory>

#include <boost/python.hpp>

#include "grids/RegularLegendreGrid.h"
#include "grids/RegularSpaceGrid.h"
#include "grids/GridChecks.h"
#include "python/MurvexGrids/Exports.h"
#include "python/MurvexGrids/GeneralSpaceGridWrap.h"
#include "python/MurvexGrids/SpaceGridWrap.h"
#include "python/common/PythonWrap.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

// Qualified names of the bound operations, per Python class, for messages.
template <typename Grid>
struct GridNames;

// Name has to be a string literal: the preprocessor puts it beside the suffix and the compiler
// joins the two, so "SpaceGrid" "::isInside" becomes "SpaceGrid::isInside" at no run-time cost.
// The primary template is only declared, so using a grid type without an entry below fails to
// compile.
#define MURVEX_GRID_NAMES(Grid, Name)                                           \
    template <>                                                                 \
    struct GridNames<Grid> {                                                    \
        static constexpr const char* getGridIteratorInc = Name "::getGridIteratorInc"; \
        static constexpr const char* createInterpolator = Name "::createInterpolator"; \
        static constexpr const char* isStrictlyInside = Name "::isStrictlyInside";     \
        static constexpr const char* isInside = Name "::isInside";                     \
        static constexpr const char* lowerPositionCoord = Name "::lowerPositionCoord"; \
        static constexpr const char* upperPositionCoord = Name "::upperPositionCoord"; \
        static constexpr const char* getMeshSize = Name "::getMeshSize";               \
    };

// The second argument is the class name as Python sees it, which is why GeneralSpaceGridWrap is
// listed as "GeneralSpaceGrid".
MURVEX_GRID_NAMES(SpaceGrid, "SpaceGrid")
MURVEX_GRID_NAMES(RegularSpaceGrid, "RegularSpaceGrid")
MURVEX_GRID_NAMES(RegularLegendreGrid, "RegularLegendreGrid")
MURVEX_GRID_NAMES(GeneralSpaceGridWrap, "GeneralSpaceGrid")

#undef MURVEX_GRID_NAMES

/// The eight operations every grid class answers (virtual calls).
template <typename Grid, typename Class>
void defSpaceGridOperations(Class& grid) {
    using Names = GridNames<Grid>;
    // The unary plus turns a captureless lambda into a plain function pointer, a form whose
    // signature Boost.Python can deduce; the closure type itself would not do.
    grid.def("getNbPoints", +[](const Grid& self) { return self.getNbPoints(); }, bp::args("self"),
                 "Number of points of the grid (int).")
        .def("getGridIterator", +[](const Grid& self) { return self.getGridIterator(); }, bp::args("self"),
             "A new iterator on the first point of the grid.")
        .def("getGridIteratorInc", +[](const Grid& self, const int& jump) {
            // Only a negative jump is refused, so 0 is passed on to the grid.
            requireNonNegativeJump(jump, Names::getGridIteratorInc);
            return self.getGridIteratorInc(jump);
        }, bp::args("self", "jump"),
             "A new iterator for a walk in strides of jump (int >= 0) points; raises ValueError for a negative jump.")
        .def("createInterpolator", +[](const Grid& self, const Eigen::ArrayXd& point) {
            // The emptiness test is needed beside the dimension test: the empty Legendre grid has
            // no dimension, so a point of length 0 would match it and get through. Running it
            // first also makes an empty grid report that it is empty, whatever the point.
            requireNonEmptyGrid(self, Names::createInterpolator);
            requirePointOfGrid(self, point, Names::createInterpolator);
            return self.createInterpolator(point);
        }, bp::args("self", "point"),
             "Interpolator at point (1-D float array, one entry per dimension); raises ValueError on an empty grid or "
             "a point of another dimension.")
        .def("isStrictlyInside", +[](const Grid& self, const Eigen::ArrayXd& point) {
            // A point outside the bounds is a proper question with the answer false, so the check
            // concerns its dimension and not its position.
            requirePointOfGrid(self, point, Names::isStrictlyInside);
            return self.isStrictlyInside(point);
        }, bp::args("self", "point"),
             "Whether point (1-D float array of the grid's dimension) lies strictly inside the grid's bounds.")
        .def("isInside", +[](const Grid& self, const Eigen::ArrayXd& point) {
            requirePointOfGrid(self, point, Names::isInside);
            return self.isInside(point);
        }, bp::args("self", "point"),
             "Whether point (1-D float array of the grid's dimension) lies inside the grid's bounds, borders included.")
        .def("getDimension", +[](const Grid& self) { return self.getDimension(); }, bp::args("self"),
             "Number of dimensions (int).")
        .def("getExtremeValues", +[](const Grid& self) { return self.getExtremeValues(); }, bp::args("self"),
             "List of [min, max] pairs, one per dimension.");
}

/// The full-grid operations of the regular and general grids.
template <typename Grid, typename Class>
void defFullGridOperations(Class& grid) {
    using Names = GridNames<Grid>;
    grid.def("lowerPositionCoord", +[](const Grid& self, const Eigen::ArrayXd& point) {
            // Same two checks in the same order as createInterpolator, since a grid without points
            // has no mesh to return an index for.
            requireNonEmptyGrid(self, Names::lowerPositionCoord);
            requirePointOfGrid(self, point, Names::lowerPositionCoord);
            return self.lowerPositionCoord(point);
        }, bp::args("self", "point"),
             "Index of the mesh below point in every dimension (int32 array of shape (d, 1)); raises ValueError on "
             "an empty grid or a point of another dimension.")
        .def("upperPositionCoord", +[](const Grid& self, const Eigen::ArrayXd& point) {
            requireNonEmptyGrid(self, Names::upperPositionCoord);
            requirePointOfGrid(self, point, Names::upperPositionCoord);
            return self.upperPositionCoord(point);
        }, bp::args("self", "point"),
             "Index of the mesh above point in every dimension (int32 array of shape (d, 1)); raises ValueError on "
             "an empty grid or a point of another dimension.")
        .def("getMeshSize", +[](const Grid& self, const Eigen::ArrayXi& cell) {
            // The indices name meshes by their lower corner, not points: a dimension with 5 points
            // has 4 meshes, so 3 is the last index with an upper neighbour to measure a width to.
            requireMeshOfGrid(self, cell, Names::getMeshSize);
            return self.getMeshSize(cell);
        }, bp::args("self", "cell"),
             "Widths of the mesh with lower corner indices cell (int32 array, one per dimension) as a float array "
             "of shape (d, 1); raises ValueError for an index out of range.")
        .def("getDimensions", +[](const Grid& self) { return Eigen::ArrayXi(self.getDimensions()); }, bp::args("self"),
             "Number of points in every dimension (int32 array of shape (d, 1)).");
}

// Factory for bp::make_constructor, which needs a function returning a pointer or smart pointer
// and installs the result as the holder of the new Python object. An exception from the grid's
// constructor leaves before anything is installed.
std::shared_ptr<RegularSpaceGrid> makeRegularSpaceGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                                       const Eigen::ArrayXi& nbStep) {
    return std::make_shared<RegularSpaceGrid>(lowValues, step, nbStep);
}

} // namespace

void exportSpaceGrids() {
    // boost::noncopyable keeps Boost.Python from registering a by-value conversion, which would
    // have to copy the wrapper and lose its tie to the Python object.
    bp::class_<SpaceGridWrap, std::shared_ptr<SpaceGridWrap>, boost::noncopyable> spaceGrid(
        "SpaceGrid",
        "A grid of stock points; a Python subclass writes every method and receives every point as a float array "
        "of shape (d, 1).",
        bp::init<>());
    // Instantiated for SpaceGrid, so the lambdas take the base type. Classes registered with
    // bp::bases<SpaceGrid> inherit these methods and reach their own code through the virtual
    // call; an argument error on them therefore carries the prefix "SpaceGrid::", even for a
    // RegularSpaceGrid.
    defSpaceGridOperations<SpaceGrid>(spaceGrid);

    // bp::bases needs SpaceGrid to be registered already; otherwise Boost.Python raises an error
    // while the module is being imported.
    bp::class_<RegularSpaceGrid, std::shared_ptr<RegularSpaceGrid>, bp::bases<SpaceGrid>> regular(
        "RegularSpaceGrid",
        "Regular tensor grid of stock points.\n\n"
        "RegularSpaceGrid(lowValues, step, nbStep): lowValues and step are 1-D float arrays, nbStep a 1-D int32 "
        "array, one entry per dimension; dimension i has nbStep[i] + 1 points lowValues[i] + k step[i]. Raises "
        "ValueError for arrays of unequal lengths, a bound or step that is not finite, a step of 0 or less or a "
        "negative number of steps.",
        bp::no_init);
    // bp::no_init above left the class without a usable constructor, so this definition is what
    // makes it possible to create one from Python.
    regular.def("__init__",
                bp::make_constructor(&makeRegularSpaceGrid));
    defFullGridOperations<RegularSpaceGrid>(regular);

    // The argument-less form, defined last, is tried first.
    bp::class_<RegularLegendreGrid, std::shared_ptr<RegularLegendreGrid>, bp::bases<SpaceGrid>> legendre(
        "RegularLegendreGrid",
        "Regular grid whose meshes carry the Gauss-Lobatto nodes of a polynomial degree per dimension; values at "
        "the nodes are interpolated mesh by mesh by the polynomial through them. Dimension j has nbStep[j] meshes "
        "of width step[j] from lowValues[j] and nbStep[j] * poly[j] + 1 points.",
        bp::init<const Eigen::ArrayXd&, const Eigen::ArrayXd&, const Eigen::ArrayXi&, const Eigen::ArrayXi&>(
            "RegularLegendreGrid(lowValues, step, nbStep, poly): lowValues and step float64 arrays (d,), nbStep and "
            "poly int32 arrays (d,). Raises ValueError for arrays of different lengths, a degree outside 1 to 10, a "
            "negative number of steps, a step that is not positive or more points than an int holds."));
    // This form yields the grid without points that the emptiness checks above refuse. A call with
    // four arguments does not match it and goes on to the other constructor.
    legendre.def(bp::init<>("RegularLegendreGrid(): the empty grid (no dimension, no point)."));
    defFullGridOperations<RegularLegendreGrid>(legendre);

    // Without the SpaceGrid base: not accepted where a SpaceGrid is expected.
    bp::class_<GeneralSpaceGridWrap, std::shared_ptr<GeneralSpaceGridWrap>> general(
        "GeneralSpaceGrid",
        "Tensor grid of explicit meshes.\n\n"
        "GeneralSpaceGrid(meshes): meshes is a list of increasing 1-D float arrays, the points of each dimension.",
        bp::init<const bp::list&>());
    // With no registered base there is nothing to inherit, so the common operations are bound
    // again for this type, and their messages start with "GeneralSpaceGrid::".
    defSpaceGridOperations<GeneralSpaceGridWrap>(general);
    defFullGridOperations<GeneralSpaceGridWrap>(general);
    // In place, so it has no Python form: every call is an argument mismatch.
    general.def("truncatePoint",
                static_cast<void (GeneralSpaceGridWrap::*)(Eigen::ArrayXd&) const>(&GeneralSpaceGridWrap::truncatePoint),
                bp::args("self", "point"),
                "Works in place on a C++ array, so it cannot be called from Python (raises ArgumentError).");

    // Has to come after the SpaceGrid registration above, because the sparse classes name it as
    // their base too.
    exportSparseGrids();

    // Kept last, so that SpaceGrid and the classes derived from it, sparse ones included, are
    // registered by the time the conversion is set up.
    registerSharedBaseToPython<SpaceGrid>();
}

} // namespace python
} // namespace Murvex
