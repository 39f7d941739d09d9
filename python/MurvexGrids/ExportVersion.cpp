/*
 * Builds the text from which Python reads the library, Boost and Eigen versions, and binds it as a
 * module function.
 */
#include <string>

#include <Eigen/Core>
#include <boost/python.hpp>
#include <boost/version.hpp>

#include "python/MurvexGrids/Exports.h"

namespace Murvex {
namespace python {

namespace {

std::string getVersion() {
    // BOOST_VERSION packs major * 100000 + minor * 100 + patch, hence the divisions and
    // remainders. The numbers are fixed at compile time by the headers used.
    return "Murvex version 1.11 \n"
           "Boost version " +
           std::to_string(BOOST_VERSION / 100000) + "." + std::to_string(BOOST_VERSION / 100 % 1000) + "." +
           std::to_string(BOOST_VERSION % 100) +
           "\n"
           "Eigen version " +
           std::to_string(EIGEN_WORLD_VERSION) + "." + std::to_string(EIGEN_MAJOR_VERSION) + "." +
           std::to_string(EIGEN_MINOR_VERSION) + "\n";
}

} // namespace

void exportVersion() { boost::python::def("getVersion", &getVersion, "Version of the library and of the Boost and Eigen it was built with."); }

} // namespace python
} // namespace Murvex
