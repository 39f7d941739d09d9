#include "serialization/SerializationFactoryForSpaceGrid.h"

#include "serialization/GeneralSpaceGridGs.h"
#include "serialization/RegularLegendreGridGs.h"
#include "serialization/RegularSpaceGridGs.h"

SerializationFactoryForSpaceGrid::SerializationFactoryForSpaceGrid() {
    registerSerializationWrapper<RegularLegendreGridGs>();
    registerSerializationWrapper<GeneralSpaceGridGs>();
    registerSerializationWrapper<RegularSpaceGridGs>();
}

const SerializationFactoryForSpaceGrid& SerializationFactoryForSpaceGrid::instance() {
    static const SerializationFactoryForSpaceGrid factory;
    return factory;
}
