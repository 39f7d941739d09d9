/*
 * Feeds damaged byte strings to the reader of grid and regressed value vectors and demands that it
 * either refuses them with an expected exception or yields objects that can be evaluated. Each
 * parameter builds one combination of regressor and grid and stores it. The test then reads the
 * intact bytes, every shorter prefix, and copies with one byte altered. Anything that escapes from
 * reading or evaluating fails the test, including memory exhaustion caused by a corrupted count.
 */
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/GeneralSpaceGrid.h"
#include "grids/RegularLegendreGrid.h"
#include "grids/RegularSpaceGrid.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "gs/IOException.h"
#include "regression/GlobalRegression.h"
#include "regression/LocalLinearRegression.h"
#include "regression/LocalSameSizeLinearRegression.h"
#include "regression/SparseRegression.h"
#include "serialization/GridAndRegressedValueGs.h"

using Murvex::GridAndRegressedValue;

namespace {

// The fixed seed repeats the same draws on every run with a given standard library, so a reported
// cut or byte position can be reproduced. Columns are samples, and the count of 100 must match the
// rows used in storedValues.
std::shared_ptr<Eigen::ArrayXXd> particles() {
    std::mt19937 gen(42);
    std::normal_distribution<double> normal;
    auto result = std::make_shared<Eigen::ArrayXXd>(2, 100);
    for (Eigen::Index k = 0; k < result->size(); ++k) result->data()[k] = normal(gen);
    return result;
}

std::string storedValues(const std::shared_ptr<Murvex::BaseRegression>& regressor,
                         const std::shared_ptr<Murvex::SpaceGrid>& grid) {
    Eigen::ArrayXXd values(100, grid->getNbPoints());
    // Rows are particles and columns are grid points: each column is the first particle coordinate
    // shifted by the point number, so columns differ from one another.
    for (Eigen::Index ip = 0; ip < values.cols(); ++ip) values.col(ip) = regressor->getParticles()->row(0).transpose() + ip;
    // The second element holds a regressor but no grid or values, which puts the form without
    // interpolators into the same stream.
    const std::vector<GridAndRegressedValue> elements{GridAndRegressedValue(grid, regressor, values),
                                                     GridAndRegressedValue(regressor)};
    std::ostringstream out;
    EXPECT_TRUE(gs::write_item(out, elements, true));
    return out.str();
}

// Reads the stored vector and uses what was read. Returns normally when the
// data were refused with a documented exception or read and used.
void readAndUse(const std::string& bytes) {
    std::istringstream in(bytes);
    std::vector<GridAndRegressedValue> read;
    try {
        // Whatever was read before an exception is dropped, because the handlers below leave the
        // function without using the vector.
        gs::restore_item(in, &read, true);
    } catch (const gs::IOException&) {
        return;
    } catch (const std::invalid_argument&) {
        return; // class ids of other names or versions, unregistered classes
    } catch (const std::length_error&) {
        // Passed on so that the caller's ASSERT_NO_THROW fails: a length error or a failed
        // allocation suggests that a container was sized from a corrupted count instead of the
        // data actually present.
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    }
    // A stream accepted despite the damage must also survive evaluation, since a wrong size or
    // index might only show when the value is used. Damage can change dimensions as well, so the
    // two-dimensional points may no longer fit; that is tolerated, any other exception is not.
    for (const GridAndRegressedValue& value : read) {
        try {
            value.getValue(Eigen::Array2d(0.5, 0.5), Eigen::Array2d(0.1, -0.3));
        } catch (const std::invalid_argument&) {
            // a value without interpolators, sizes that do not fit the point
        }
    }
}

struct Stored {
    const char* name;
    // A function rather than a string, so the regressor and grid are built when the test runs and
    // not when the parameters are registered.
    std::function<std::string()> bytes;
};

class HostileStoredValues : public ::testing::TestWithParam<Stored> {};

TEST_P(HostileStoredValues, EveryTruncationAndFlippedByteIsRefusedOrReadSoundly) {
    const std::string bytes = GetParam().bytes();
    // The undamaged bytes go first: if they already fail, the results for damaged ones would mean
    // nothing.
    ASSERT_NO_THROW(readAndUse(bytes));
    // The cut runs from the empty stream up to one byte short of the full length.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        ASSERT_NO_THROW(readAndUse(bytes.substr(0, cut))) << "cut at " << cut;
    for (std::size_t position = 0; position < bytes.size(); ++position) {
        // The masks invert the whole byte, its top bit and its lowest bit: 0x02 becomes 0xFD, 0x82
        // and 0x03. On the most significant byte of a signed count the top bit flips the sign,
        // while the lowest bit gives near misses such as a count off by one.
        for (unsigned char mask : {0xFFu, 0x80u, 0x01u}) {
            std::string flipped = bytes;
            flipped[position] = static_cast<char>(flipped[position] ^ mask);
            ASSERT_NO_THROW(readAndUse(flipped)) << "byte " << position << " mask " << int(mask);
        }
    }
}

// The number of reads is four times the stored length plus one, and each read costs more as the
// length grows, so the grids and bases are kept small. A new grid or regressor class needs its own
// entry here to be covered. The last argument turns the names into test name suffixes, so they
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Classes, HostileStoredValues,
    ::testing::Values(Stored{"LocalLinearOnRegularGrid",
                             [] {
                                 // Steps of 1 and 2 give 2 * 3 = 6 grid points, so 6 columns of
                                 // values.
                                 return storedValues(std::make_shared<Murvex::LocalLinearRegression>(
                                                         false, particles(), Eigen::Array2i(2, 2)),
                                                     std::make_shared<Murvex::RegularSpaceGrid>(
                                                         Eigen::Array2d(0., 0.), Eigen::Array2d(1., 1.),
                                                         Eigen::Array2i(1, 2)));
                             }},
                      Stored{"LocalSameSizeLinearOnRegularGrid",
                             [] {
                                 return storedValues(std::make_shared<Murvex::LocalSameSizeLinearRegression>(
                                                         false, particles(), Eigen::Array2d(-2., -2.),
                                                         Eigen::Array2d(1., 2.), Eigen::Array2i(4, 2)),
                                                     std::make_shared<Murvex::RegularSpaceGrid>(
                                                         Eigen::Array2d(0., 0.), Eigen::Array2d(1., 1.),
                                                         Eigen::Array2i(1, 2)));
                             }},
                      Stored{"HermiteOnGeneralGrid",
                             [] {
                                 // The meshes have 2 and 3 nodes, again 6 points, but unevenly
                                 // spaced in the second dimension.
                                 return storedValues(
                                     std::make_shared<Murvex::GlobalRegression<Murvex::Hermite>>(false, particles(), 2),
                                     std::make_shared<Murvex::GeneralSpaceGrid>(std::vector<std::shared_ptr<Eigen::ArrayXd>>{
                                         std::make_shared<Eigen::ArrayXd>(Eigen::Array2d(0., 1.)),
                                         std::make_shared<Eigen::ArrayXd>(Eigen::Array3d(0., 0.5, 2.))}));
                             }},
                      Stored{"LocalLinearOnLegendreGrid",
                             [] {
                                 // One mesh per dimension with degrees 2 and 1 gives (1 * 2 + 1) *
                                 // (1 * 1 + 1) = 6 points.
                                 return storedValues(std::make_shared<Murvex::LocalLinearRegression>(
                                                         false, particles(), Eigen::Array2i(2, 1)),
                                                     std::make_shared<Murvex::RegularLegendreGrid>(
                                                         Eigen::Array2d(0., 0.), Eigen::Array2d(1., 1.),
                                                         Eigen::Array2i(1, 1), Eigen::Array2i(2, 1)));
                             }},
                      Stored{"LocalLinearOnSparseGridWithBoundary",
                             [] {
                                 return storedValues(std::make_shared<Murvex::LocalLinearRegression>(
                                                         false, particles(), Eigen::Array2i(2, 1)),
                                                     std::make_shared<Murvex::SparseSpaceGridBound>(
                                                         1, Eigen::Array2d(1., 1.), 2));
                             }},
                      Stored{"HermiteOnSparseGridWithoutBoundary",
                             [] {
                                 return storedValues(
                                     std::make_shared<Murvex::GlobalRegression<Murvex::Hermite>>(false, particles(), 1),
                                     std::make_shared<Murvex::SparseSpaceGridNoBound>(2, Eigen::Array2d(1., 1.), 3));
                             }},
                      Stored{"SparseOnRegularGrid",
                             [] {
                                 return storedValues(std::make_shared<Murvex::SparseRegression>(
                                                         false, particles(), 2, Eigen::Array2d(1., 1.), 2),
                                                     std::make_shared<Murvex::RegularSpaceGrid>(
                                                         Eigen::Array2d(0., 0.), Eigen::Array2d(1., 1.),
                                                         Eigen::Array2i(1, 1)));
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
