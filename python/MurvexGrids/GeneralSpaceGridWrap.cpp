/*
 * Converts the Python list of meshes in the initializer, because the base grid takes its meshes at
 * construction.
 */
#include "python/MurvexGrids/GeneralSpaceGridWrap.h"

#include "python/common/ListConverters.h"

namespace Murvex {

GeneralSpaceGridWrap::GeneralSpaceGridWrap(const boost::python::list& meshes)
    : GeneralSpaceGrid(python::listToVectorOfArrays(meshes)) {}

} // namespace Murvex
