#pragma once

namespace Murvex {
namespace python {

// The families of the grid module, each registered by its own Export file in
// the order the module body calls them.
void exportVersion();
void exportIterators();
void exportInterpolators();
void exportSpaceGrids();
/// Called by exportSpaceGrids after the full grids, before the shared-pointer conversion.
void exportSparseGrids();
void exportOneDimGrids();

} // namespace python
} // namespace Murvex
