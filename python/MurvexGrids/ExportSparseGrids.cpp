/*
 * Binds the two sparse grids to Python through one template, so both classes get the same
 * constructors and methods. The C++ operations work in place on arrays, while the bound ones copy
 * their input, run on the copy and return it, which leaves the caller's arrays unchanged. The grid
 * itself is changed by refine and coarsen. Because refine calls back into Python, a call policy on
 * the constructors stops the callback from initialising the same instance again in the middle of a
 * refinement.
 */
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <Eigen/Dense>
#include <boost/python.hpp>

#include "grids/GridChecks.h"
#include "grids/sparse/SparseRefinementCriteria.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "python/MurvexGrids/Exports.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

// Qualified names of the bound operations, per Python class, for messages.
template <typename Grid>
struct SparseNames;

// One argument serves as both the specialised type and, through the # operator, the text of the
// messages: SparseSpaceGridBound gives "SparseSpaceGridBound::toHierarchize". The Python class
// must therefore be registered under its C++ name for the messages to match.
#define MURVEX_SPARSE_GRID_NAMES(Grid)                                               \
    template <>                                                                      \
    struct SparseNames<Grid> {                                                       \
        static constexpr const char* init = #Grid "::__init__";                     \
        static constexpr const char* toHierarchize = #Grid "::toHierarchize";       \
        static constexpr const char* toHierarchizeVec = #Grid "::toHierarchizeVec"; \
    };

MURVEX_SPARSE_GRID_NAMES(SparseSpaceGridBound)
MURVEX_SPARSE_GRID_NAMES(SparseSpaceGridNoBound)

#undef MURVEX_SPARSE_GRID_NAMES

/// `f` as the sampled function of `refine`: called on the calling thread, with
/// the interpreter lock that the call holds, on a new array of the point. A
/// Python error or a result that is not a number leaves `refine` as a Python
/// error, unchanged.
std::function<double(const Eigen::ArrayXd&)> sampledFunction(const bp::object& f) {
    // Capturing f by value takes a reference on the Python callable, which keeps it alive as long
    // as the returned function. The object that f returns is a temporary living to the end of the
    // full expression, so the double is read before that object is released. An int result
    // converts as well; a string raises TypeError.
    return [f](const Eigen::ArrayXd& point) -> double { return bp::extract<double>(f(point))(); };
}

/// Refuses to initialise again an instance whose grid is being refined: the
/// running refinement would go on with the grid the instance held before and
/// return arrays that do not fit the grid it holds now.
template <typename Grid>
struct RefuseInitWhileAdapting : bp::default_call_policies {
    // Boost.Python runs this once the arguments have matched the overload and before the
    // constructor is called, so the old grid is still in place when it is tested.
    template <class ArgumentPackage>
    static bool precall(const ArgumentPackage& args) {
        // Item 0 of the argument tuple is self. The tuple owns the reference, so the borrowed
        // pointer stays valid for the whole check.
        const bp::extract<const Grid&> held(PyTuple_GET_ITEM(args, 0));
        // On a first construction the Python object holds no C++ grid yet, the extraction fails
        // and the check is skipped. It succeeds only when __init__ is called again on an instance
        // that was already built.
        if (held.check()) {
            held().refuseChangeWhileAdapting(SparseNames<Grid>::init);
        }
        // A refusal leaves as an exception from the call above, whose result is not looked at;
        // reaching this line lets the constructor run.
        return true;
    }
};

// The pair is values first and surplus second, the order in which they are passed to the grid and
// returned to Python. If refine throws, the pair is lost while the grid keeps the levels added so
// far, so arrays the caller still holds may no longer fit it.
template <typename Grid>
std::pair<Eigen::ArrayXd, Eigen::ArrayXd> refineGrid(Grid& grid, const double& precision,
                                                     const bp::object& f, const Eigen::ArrayXd& values,
                                                     const Eigen::ArrayXd& surplus, const size_t& maxNbPoints) {
    std::pair<Eigen::ArrayXd, Eigen::ArrayXd> result(values, surplus);
    // The first criterion gives the error of one level, the second combines the errors of the
    // levels. With leaf surpluses (0.1, -0.4) and (0.2) the errors are 0.4 and 0.2 and the maximum
    // is 0.4, so a precision of 0.3 starts by refining the first leaf, and a precision of 0.4
    // refines nothing.
    grid.refine(precision, sampledFunction(f), &maxAbsSurplusOfLevel, &maxOfErrors, result.first, result.second,
                maxNbPoints);
    return result;
}

// Takes no function to sample, since coarsening only removes points and the values of the
// remaining ones are already known.
template <typename Grid>
std::pair<Eigen::ArrayXd, Eigen::ArrayXd> coarsenGrid(Grid& grid, const double& precision,
                                                      const Eigen::ArrayXd& values, const Eigen::ArrayXd& surplus) {
    std::pair<Eigen::ArrayXd, Eigen::ArrayXd> result(values, surplus);
    // Both arrays are shortened and renumbered together with the grid, so they must be used as a
    // pair with it afterwards. With leaf errors 0.4 and 0.2, a precision of 0.3 makes only the
    // second leaf a candidate for removal.
    grid.coarsen(precision, &maxAbsSurplusOfLevel, result.first, result.second);
    return result;
}

/// One sparse-grid class: the three constructors (the last defined is tried
/// first: five arguments, three, none) and the methods of both kinds.
template <typename Grid>
void exportSparseGrid(const char* name, const char* kind) {
    using Names = SparseNames<Grid>;
    // The text starts from a std::string because two character pointers cannot be added.
    // Boost.Python copies it into a Python string when the class is created, so this local may go
    // out of scope afterwards.
    const std::string doc =
        std::string("Sparse grid ") + kind +
        " on a box, its points numbered level by level.\n\n" + name +
        "(): the empty grid (no level, no point).\n" + name +
        "(levelMax, weight, degree): the unit cube of dimension len(weight); levelMax an int >= 1, weight a 1-D "
        "float64 array of positive anisotropy weights, degree an int (1 linear, 2 quadratic, 3 cubic basis).\n" +
        name +
        "(lowValues, sizeDomain, levelMax, weight, degree): the same on the box from lowValues with sides "
        "sizeDomain (1-D float64 arrays of the dimension).\n"
        "Raises ValueError for arrays of different lengths, an empty weight, a lower bound that is not finite, a "
        "domain size that is not positive and finite, a level below 1 or above the limit, or more points than an "
        "int numbers; a degree outside 1 to 3 raises ValueError when the grid is used.";
    // Attached to all three constructors below; an overload without it could replace the grid
    // while a refinement is running on it.
    const RefuseInitWhileAdapting<Grid> refuseInit;
    // The common grid operations are inherited from SpaceGrid and are not defined again here.
    bp::class_<Grid, std::shared_ptr<Grid>, bp::bases<SpaceGrid>> grid(name, doc.c_str(), bp::init<>()[refuseInit]);
    grid.def(bp::init<const int&, const Eigen::ArrayXd&, const size_t&>()[refuseInit])
        .def(bp::init<const Eigen::ArrayXd&, const Eigen::ArrayXd&, const int&, const Eigen::ArrayXd&,
                      const size_t&>()[refuseInit])
        .def(
            "toHierarchize",
            +[](const Grid& self, const Eigen::ArrayXd& values) {
                // Checked before the copy, so an array of the wrong length costs no allocation.
                requireOneValuePerPoint(self, values.size(), Names::toHierarchize);
                Eigen::ArrayXd surplus = values;
                self.toHierarchize(surplus);
                return surplus;
            },
            bp::args("self", "values"),
            "Hierarchical values (a new float64 array of shape (nbPoints, 1)) of values, a 1-D float64 array of "
            "nodal values, one per point by point number; values is unchanged. Raises ValueError for another length.")
        .def(
            "toHierarchizeVec",
            +[](const Grid& self, const Eigen::ArrayXXd& values) {
                // Points are columns here, hence cols() and not size(): on a grid of 5 points, two
                // functions come as a (2, 5) array, and the transposed (5, 2) is refused.
                requireOneValuePerPoint(self, values.cols(), Names::toHierarchizeVec);
                Eigen::ArrayXXd surplus = values;
                self.toHierarchizeVec(surplus);
                return surplus;
            },
            bp::args("self", "values"),
            "Hierarchical values (a new 2-D float64 array of the same shape) of values, a 2-D float64 array with "
            "one row per function and one column per point; values is unchanged. Raises ValueError for another "
            "number of columns.")
        .def("refine", &refineGrid<Grid>,
             (bp::arg("self"), bp::arg("precision"), bp::arg("f"), bp::arg("values"), bp::arg("surplus"),
              bp::arg("maxNbPoints") = kSparseRefineMaxPoints),
             "Refines the grid in place where the hierarchical values are large: while the largest absolute "
             "surplus of a leaf level is above precision (float > 0), the worst leaf gets its admissible son levels "
             "(or, when it has none, the next leaf by error that has some) and f (a callable taking the point as a "
             "float64 array of shape (d, 1), returning a float) is sampled at their points. values and surplus "
             "(1-D float64 arrays, one entry per point: the nodal values and grid.toHierarchize of them) are "
             "unchanged; returns [values, surplus] of the refined grid as new float64 arrays of shape (nbPoints, 1). "
             "Iterators, interpolators and copies made before keep the old grid. The grid never passes maxNbPoints "
             "points (an int, 2**20 by default), which bounds the memory taken when the precision cannot be met (a "
             "jump in f, values that are not those of f): a step that would pass it raises RuntimeError before it "
             "adds a point, and so does a step in which no leaf can be refined while the error is above precision. "
             "f must not change the grid: refine, coarsen or __init__ of it from f raise RuntimeError (\"... the "
             "grid is being refined\"). Raises ValueError for a precision of 0 or less, arrays of another length or "
             "with a value that is not finite, a grid without level, or a value of f that is not finite (the message "
             "names the point); an error of f propagates unchanged. After any error the grid is usable and keeps "
             "the levels added so far.")
        .def("coarsen", &coarsenGrid<Grid>, bp::args("self", "precision", "values", "surplus"),
             "Coarsens the grid in place: removes leaf levels whose largest absolute surplus is below precision "
             "(float), smallest first, and renumbers the points. values and surplus (1-D float64 arrays, one entry "
             "per point) are unchanged; returns [values, surplus] of the remaining points in the new numbering, as "
             "new arrays of shape (nbPoints, 1). Raises ValueError for arrays of another length or with a value "
             "that is not finite, or a grid without level.");
}

} // namespace

// Called from exportSpaceGrids once SpaceGrid is registered; run earlier, the class definitions
// would fail for want of their base.
void exportSparseGrids() {
    exportSparseGrid<SparseSpaceGridBound>("SparseSpaceGridBound",
                                           "with boundary points (level 1 holds 0, 0.5 and 1 in every direction)");
    // Leaving out the boundary makes a large difference in the number of points: at level 1 in two
    // dimensions this kind has one point, (0.5, 0.5), against 3 x 3 = 9 for the kind above.
    exportSparseGrid<SparseSpaceGridNoBound>("SparseSpaceGridNoBound",
                                             "without boundary points (level 1 holds 0.5 in every direction)");
}

} // namespace python
} // namespace Murvex
