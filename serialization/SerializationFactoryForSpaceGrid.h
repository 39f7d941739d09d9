#pragma once

#include "grids/SpaceGrid.h"
#include "serialization/DefaultReaderWriter.h"

/// The module's polymorphic serializer of grids, created on first use and
/// never changed afterwards (safe to use from several threads). Members, in
/// registration order: `RegularLegendreGridGs`, `GeneralSpaceGridGs`,
/// `RegularSpaceGridGs`.
class SerializationFactoryForSpaceGrid : public gs::DefaultReaderWriter<Murvex::SpaceGrid> {
public:
    static const SerializationFactoryForSpaceGrid& instance();

private:
    SerializationFactoryForSpaceGrid();
};
