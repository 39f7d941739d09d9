/*
 * Stores a regressor together with an optional grid and the interpolators defined on it, singly or
 * as a vector. Before writing, the value is walked to make sure that each part has a serializer,
 * so a refusal leaves the stream untouched. Reading takes the regressor first, then a marker byte,
 * and only if that is set the grid and its interpolators. Each interpolator is checked against the
 * grid and attached to it before the value is assembled.
 */
#include "serialization/GridAndRegressedValueGs.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "grids/FullGrid.h"
#include "grids/LegendreInterpolatorSpectral.h"
#include "grids/LinearInterpolatorSpectral.h"
#include "grids/sparse/SparseInterpolatorSpectral.h"
#include "grids/sparse/SparseSpaceGrid.h"
#include "gs/BinaryIODetail.h"
#include "gs/IOException.h"

namespace {

using InterpolatorVector = std::vector<std::shared_ptr<Murvex::InterpolatorSpectral>>;

// An interpolator evaluates its values by the point numbers of its grid: a
// stored one must fit the grid stored with it.
void checkFitsGrid(const Murvex::InterpolatorSpectral& interpolator, const Murvex::SpaceGrid& grid, std::size_t index) {
    // The interpolator's own check decides; its std::invalid_argument is turned into
    // gs::IOInvalidData, so that a mismatch in the archive is not reported as a wrong argument of
    // the caller. The index tells which interpolator failed.
    if (const auto* legendre = dynamic_cast<const Murvex::LegendreInterpolatorSpectral*>(&interpolator)) {
        try {
            legendre->checkGrid(&grid);
        } catch (const std::invalid_argument& error) {
            throw gs::IOInvalidData("In Murvex::GridAndRegressedValue reader: Legendre interpolator " +
                                    std::to_string(index) + ": " + error.what());
        }
        return;
    }
    if (const auto* sparse = dynamic_cast<const Murvex::SparseInterpolatorSpectral*>(&interpolator)) {
        if (dynamic_cast<const Murvex::SparseSpaceGrid*>(&grid) == nullptr)
            throw gs::IOInvalidData("In Murvex::GridAndRegressedValue reader: sparse interpolator " +
                                    std::to_string(index) + " is stored with a grid that is not a sparse grid");
        // One surplus per grid point: with a grid of 17 points, 16 or 18 surpluses are refused.
        if (static_cast<std::size_t>(sparse->getSurplus().size()) != grid.getNbPoints())
            throw gs::IOInvalidData("In Murvex::GridAndRegressedValue reader: sparse interpolator " +
                                    std::to_string(index) + " holds " + std::to_string(sparse->getSurplus().size()) +
                                    " surpluses for a grid of " + std::to_string(grid.getNbPoints()) + " points");
        return;
    }
    const auto* linear = dynamic_cast<const Murvex::LinearInterpolatorSpectral*>(&interpolator);
    // Kinds other than the three named here have no rule in this function and are accepted as they
    // are.
    if (linear == nullptr) return;
    if (dynamic_cast<const Murvex::FullGrid*>(&grid) == nullptr)
        throw gs::IOInvalidData("In Murvex::GridAndRegressedValue reader: linear interpolator " +
                                std::to_string(index) + " is stored with a grid that is not a full grid");
    if (static_cast<std::size_t>(linear->getValues().size()) != grid.getNbPoints())
        throw gs::IOInvalidData("In Murvex::GridAndRegressedValue reader: linear interpolator " +
                                std::to_string(index) + " holds " + std::to_string(linear->getValues().size()) +
                                " values for a grid of " + std::to_string(grid.getNbPoints()) + " points");
}

} // namespace

namespace Murvex {

// Visits the parts in the order in which they are written and throws std::invalid_argument at the
// first one that is null or has no registered wrapper. A missing grid is allowed, a missing
// regressor is not.
void ensureStorable(const GridAndRegressedValue& value) {
    const auto regressor = value.getRegressor();
    if (!regressor)
        throw std::invalid_argument("In Murvex::ensureStorable: a grid-and-regressed value without regressor can not be stored");
    SerializationFactoryForBaseRegression::instance().ensureRegistered(*regressor);
    const auto grid = value.getGrid();
    if (!grid) return; // the interpolators are not stored without a grid
    SerializationFactoryForSpaceGrid::instance().ensureRegistered(*grid);
    for (const auto& interpolator : value.getInterpolators()) {
        if (!interpolator)
            throw std::invalid_argument("In Murvex::ensureStorable: a null interpolator can not be stored");
        SerializationFactoryForInterpolatorSpectral::instance().ensureRegistered(*interpolator);
    }
}

// Checks all elements up front, so an unsuitable last one is found before the first is written; an
// empty vector passes.
void ensureStorable(const std::vector<GridAndRegressedValue>& values) {
    for (const auto& value : values) ensureStorable(value);
}

} // namespace Murvex

namespace gs {

bool GenericWriter<Murvex::GridAndRegressedValue>::write(std::ostream& out, const Murvex::GridAndRegressedValue& value,
                                                         bool writeClassId) {
    Murvex::ensureStorable(value);
    if (writeClassId && !classIdOf<Murvex::GridAndRegressedValue>().write(out)) return false;
    write_item(out, *value.getRegressor(), true);
    const auto grid = value.getGrid();
    // The marker byte tells the reader whether a grid and interpolators follow; without it the
    // next bytes could not be interpreted.
    detail::writePod(out, static_cast<unsigned char>(grid ? 1 : 0));
    if (grid) {
        write_item(out, *grid, true);
        write_item(out, value.getInterpolators(), true);
    }
    return !out.fail() && !out.bad();
}

bool GenericReader<Murvex::GridAndRegressedValue>::readInto(std::istream& in, Murvex::GridAndRegressedValue* target,
                                                            ClassIdStack&, bool readClassId) {
    // Elements of a vector come without their own id, since the vector's writer puts it once ahead
    // of them all; the caller then passes false.
    if (readClassId) classIdOf<Murvex::GridAndRegressedValue>().ensureSameName(ClassId(in, 0));
    const std::shared_ptr<Murvex::BaseRegression> regressor(read_item<Murvex::BaseRegression>(in, true));
    unsigned char hasGrid = 0;
    detail::readPod(in, &hasGrid);
    // Must come before the marker is used: after a failed read it could still be 0 and pass for a
    // value stored without a grid.
    if (in.fail() || in.bad()) return false;
    std::shared_ptr<Murvex::SpaceGrid> grid;
    InterpolatorVector interpolators;
    if (hasGrid != 0) {
        grid = read_item<Murvex::SpaceGrid>(in, true);
        interpolators = std::move(*read_item<InterpolatorVector>(in, true));
        for (std::size_t k = 0; k < interpolators.size(); ++k) {
            checkFitsGrid(*interpolators[k], *grid, k);
            // Interpolators are stored apart from their grid, so each is pointed at the grid just
            // read. It receives a raw pointer, which is why the value below must be given this
            // same shared grid.
            interpolators[k]->setGrid(grid.get());
        }
    }
    if (in.fail() || in.bad()) return false;
    // The target is assigned only after everything has been read and checked; a false return or an
    // exception leaves it as it was.
    if (grid)
        *target = Murvex::GridAndRegressedValue(grid, regressor, interpolators);
    else
        *target = Murvex::GridAndRegressedValue(regressor);
    return true;
}

bool GenericWriter<std::vector<Murvex::GridAndRegressedValue>>::write(
    std::ostream& out, const std::vector<Murvex::GridAndRegressedValue>& values, bool writeClassId) {
    Murvex::ensureStorable(values);
    // A fixed 64-bit type keeps the stored count the same width on platforms where size_t differs.
    const std::uint64_t count = values.size();
    if (writeClassId && !classIdOf<std::vector<Murvex::GridAndRegressedValue>>().write(out)) return false;
    // The element id is written even when the vector's own is not, and even for an empty vector.
    // Three values give one element id, the count 3 and three payloads without ids.
    if (!classIdOf<Murvex::GridAndRegressedValue>().write(out)) return false;
    detail::writePod(out, count);
    if (out.fail() || out.bad()) return false;
    for (const auto& value : values)
        if (!write_item(out, value, false)) return false;
    // Compares the size after the loop with the count already in the stream, so the write reports
    // failure if the vector changed length meanwhile.
    return values.size() == count;
}

} // namespace gs
