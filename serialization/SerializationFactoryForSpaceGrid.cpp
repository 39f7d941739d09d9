/*
 * Gathers the grid wrappers, both sparse kinds included, into one const object built when
 * instance() is first called.
 */
#include "serialization/SerializationFactoryForSpaceGrid.h"

#include "serialization/GeneralSpaceGridGs.h"
#include "serialization/RegularLegendreGridGs.h"
#include "serialization/RegularSpaceGridGs.h"
#include "serialization/SparseSpaceGridGs.h"

SerializationFactoryForSpaceGrid::SerializationFactoryForSpaceGrid() {
    registerSerializationWrapper<RegularLegendreGridGs>();
    registerSerializationWrapper<GeneralSpaceGridGs>();
    registerSerializationWrapper<RegularSpaceGridGs>();
    registerSerializationWrapper<SparseSpaceGridBoundGs>();
    // SparseRegressionGs stores its grid through this factory, so its no-boundary grids depend on
    // this registration.
    registerSerializationWrapper<SparseSpaceGridNoBoundGs>();
}

const SerializationFactoryForSpaceGrid& SerializationFactoryForSpaceGrid::instance() {
    static const SerializationFactoryForSpaceGrid factory;
    return factory;
}
