#pragma once

#include <boost/python/list.hpp>

#include "grids/GeneralSpaceGrid.h"

namespace Murvex {

/// "GeneralSpaceGrid": a `GeneralSpaceGrid` built from a Python list of
/// meshes (one increasing 1-D array per dimension, each copied). Every
/// operation is the library's; Python subclasses cannot override them.
class GeneralSpaceGridWrap : public GeneralSpaceGrid {
public:
    explicit GeneralSpaceGridWrap(const boost::python::list& meshes);
};

} // namespace Murvex
