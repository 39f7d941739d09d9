#include <memory>

#include <boost/python.hpp>

#include "python/MurvexGrids/Exports.h"
#include "python/MurvexGrids/OneDimRegularSpaceGrid.h"
#include "python/MurvexGrids/OneDimSpaceGrid.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

void exportOneDimGrids() {
    bp::class_<OneDimRegularSpaceGrid, std::shared_ptr<OneDimRegularSpaceGrid>>(
        "OneDimRegularSpaceGrid", "Equally spaced points on a line: (lower bound, step, number of steps).",
        bp::init<const double&, const double&, const int&>())
        .def("getMesh", &OneDimRegularSpaceGrid::getMesh);
    bp::class_<OneDimSpaceGrid, std::shared_ptr<OneDimSpaceGrid>>(
        "OneDimSpaceGrid", "Explicit increasing points on a line: (mesh).", bp::init<const Eigen::ArrayXd&>())
        .def("getMesh", &OneDimSpaceGrid::getMesh)
        .def("getNbStep", &OneDimSpaceGrid::getNbStep);
}

} // namespace python
} // namespace Murvex
