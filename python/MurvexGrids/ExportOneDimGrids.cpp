/*
 * Registers two one-dimensional grids with Boost.Python, both held by std::shared_ptr so that
 * Python and C++ can share ownership of an instance. Constructors and methods are bound straight
 * to the C++ classes, so the ValueErrors named in the docstrings have to start there.
 */
#include <memory>

#include <boost/python.hpp>

#include "grids/OneDimRegularSpaceGrid.h"
#include "grids/OneDimSpaceGrid.h"
#include "python/MurvexGrids/Exports.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

void exportOneDimGrids() {
    // For lowValue 0, step 0.5 and nbStep 4 the points are 0, 0.5, 1, 1.5 and 2. A coordinate of 2
    // or more then gives 4, one past the last mesh index 3.
    bp::class_<OneDimRegularSpaceGrid, std::shared_ptr<OneDimRegularSpaceGrid>>(
        "OneDimRegularSpaceGrid",
        "Equally spaced points on a line.\n\nOneDimRegularSpaceGrid(lowValue, step, nbStep): nbStep + 1 points "
        "lowValue + k step (floats, nbStep an int); raises ValueError for a bound or step that is not finite, a step "
        "<= 0 or nbStep < 0.",
        bp::init<const double&, const double&, const int&>())
        .def("getMesh", &OneDimRegularSpaceGrid::getMesh, bp::args("self", "coordinate"),
             "Index (int) of the mesh holding coordinate (float): nbStep at or above the last point, negative below "
             "the first.");
    bp::class_<OneDimSpaceGrid, std::shared_ptr<OneDimSpaceGrid>>(
        "OneDimSpaceGrid",
        "Explicit increasing points on a line.\n\nOneDimSpaceGrid(mesh): mesh is a 1-D float array of increasing "
        "points; raises ValueError for a point that is not finite or a mesh that is not increasing.",
        bp::init<const Eigen::ArrayXd&>())
        .def("getMesh", &OneDimSpaceGrid::getMesh, bp::args("self", "coordinate"),
             "Index (int) of the mesh holding coordinate (float); -1 below the first point or on an empty mesh.")
        .def("getNbStep", &OneDimSpaceGrid::getNbStep, bp::args("self"), "Number of meshes (int).");
}

} // namespace python
} // namespace Murvex
