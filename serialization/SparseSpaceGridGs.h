#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "grids/SpaceGrid.h"
#include "grids/sparse/SparseDataSet.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "gs/ClassIdOf.h"
#include "serialization/DefaultReaderWriter.h"

template <class T>
struct gs::ClassIdTraits<Murvex::OrderTinyVector<T>> {
    static std::string prefix() { return templateClassIdName("OrderTinyVector", {classIdOf<T>().id()}); }
    static constexpr unsigned version = 1;
};

/// A sparse grid is stored whole: its number of points (uint64), its maximum
/// level (int32), the lower bounds, domain sizes and weights (array items),
/// its data set (a map item of level keys to maps of position keys to point
/// numbers), its degree (uint64), its son table (item), for the grid with
/// boundary points its boundary-neighbour table (item), and its root point
/// number (int32). Reading rebuilds nothing: the grid shares the data set and
/// tables read. What is read is checked first (keys of the grid's dimension
/// and of valid levels, point numbers 0 to N - 1 each once, a data set closed
/// downwards with full levels, tables of N rows and a root equal to those the
/// data set gives, a degree of 1 to 3): gs::IOInvalidData otherwise. Ids "Murvex::SparseSpaceGridBound(1)" and
/// "Murvex::SparseSpaceGridNoBound(1)".
struct SparseSpaceGridBoundGs : public gs::AbsReaderWriter<Murvex::SpaceGrid> {
    using WrappedType = Murvex::SparseSpaceGridBound;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::SpaceGrid& grid, bool writeClassId) const override;
    std::unique_ptr<Murvex::SpaceGrid> read(const gs::ClassId& id, std::istream& in) const override;
};

struct SparseSpaceGridNoBoundGs : public gs::AbsReaderWriter<Murvex::SpaceGrid> {
    using WrappedType = Murvex::SparseSpaceGridNoBound;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::SpaceGrid& grid, bool writeClassId) const override;
    std::unique_ptr<Murvex::SpaceGrid> read(const gs::ClassId& id, std::istream& in) const override;
};
