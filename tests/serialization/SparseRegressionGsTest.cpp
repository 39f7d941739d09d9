/*
 * Checks how a sparse regressor is turned into bytes and back, both for valid objects and for
 * stored forms that must be refused. The tests assemble the expected bytes by hand from a version
 * record, a flag byte, the breakpoints and the grid, then compare them with storeRegressor output
 * or feed altered variants to loadRegressor. The grid part comes from the grid factory itself, so
 * these tests pin its position in the stream and not its inner layout. No state is shared between
 * tests, and each builds its own regressor or grid.
 */
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RegressionStore.h"
#include "StoredBytes.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "gs/IOException.h"
#include "regression/SparseRegression.h"
#include "serialization/SerializationFactoryForSpaceGrid.h"
#include "serialization/SparseRegressionGs.h"
#include "tests/common/ExpectThrow.h"
#include "tests/serialization/DefaultReaderWriterTestAccess.h"

using namespace storedbytes;
using ReaderWriterAccess = gs::DefaultReaderWriterTestAccess;
using Murvex::SparseRegression;

namespace {

using Murvex::test::throwsMessage;

// The generator is seeded with a constant, so repeated calls with the same sizes give the same
// samples. Values are filled through data() in storage order, which is column by column, so one
// simulation's coordinates are drawn together.
std::shared_ptr<Eigen::ArrayXXd> particles(int dimension, int nbSimul) {
    std::mt19937 gen(42);
    std::normal_distribution<double> normal;
    auto result = std::make_shared<Eigen::ArrayXXd>(dimension, nbSimul);
    for (Eigen::Index k = 0; k < result->size(); ++k) result->data()[k] = normal(gen);
    return result;
}

std::string storeGrid(const Murvex::SpaceGrid& grid) {
    std::ostringstream out;
    EXPECT_TRUE(SerializationFactoryForSpaceGrid::instance().write(out, grid, true));
    return out.str();
}

// The element type record is written once, ahead of the outer count, and not again per mesh. For
// {{0, 1}, {1}} the bytes after the two records are count 2, size 2, 0.0, 1.0, size 1, 1.0, with
// counts as 64-bit unsigned integers.
std::string meshesItem(const std::vector<std::vector<double>>& meshes) {
    std::string bytes = record("std::vector<std::vector<double(0)>(0)>(0)") + record("std::vector<double(0)>(0)") +
                        pod(static_cast<std::uint64_t>(meshes.size()));
    for (const std::vector<double>& mesh : meshes) bytes += pod(static_cast<std::uint64_t>(mesh.size())) + doubles(mesh);
    return bytes;
}

// meanOnly is a raw byte and not a bool so that a test can store a value such as 2, which a bool
// could not carry.
std::string storedSparse(unsigned char meanOnly, const std::vector<std::vector<double>>& meshes,
                         const Murvex::SpaceGrid& grid) {
    return record("Murvex::SparseRegression(1)") + std::string(1, static_cast<char>(meanOnly)) + meshesItem(meshes) +
           storeGrid(grid);
}

// Both the exception type and its message are checked, so a refusal for a different reason does
// not pass.
template <class Exception>
void expectRefused(const std::string& bytes, const std::string& message) {
    EXPECT_TRUE(throwsMessage<Exception>([&] { loadRegressor(bytes); }, message));
}

TEST(SparseRegressionGs, StoresFlagBreakpointsAndGridInThisLayout) {
    const SparseRegression regressor(false, particles(2, 200), 3, Eigen::Array2d(1., 2.), 2);
    const std::string bytes = storeRegressor(regressor);
    EXPECT_EQ(bytes, storedSparse(0, regressor.getMeshes(), *regressor.getGrid()));
    // The two dimensions have unequal breakpoint counts, 5 and 2, so the size written before each
    // mesh matters in the comparison above.
    ASSERT_EQ(regressor.getMeshes()[0].size(), 5u);
    ASSERT_EQ(regressor.getMeshes()[1].size(), 2u);

    const std::unique_ptr<Murvex::BaseRegression> read = loadRegressor(bytes);
    const auto& restored = dynamic_cast<const SparseRegression&>(*read);
    EXPECT_FALSE(restored.getMeanOnly());
    EXPECT_FALSE(restored.getRescale());
    EXPECT_EQ(restored.getMeshes(), regressor.getMeshes());
    EXPECT_EQ(storeRegressor(restored), bytes);
    // The coefficients are evenly spaced from -2 to 1 and differ from each other, so basis
    // functions restored in another order would generally change the values compared below. That
    // comparison is exact, with no tolerance.
    const Eigen::ArrayXd coefficients = Eigen::ArrayXd::LinSpaced(regressor.getNumberOfFunction(), -2., 1.);
    for (const Eigen::Array2d& x : {Eigen::Array2d(0.1, -0.4), Eigen::Array2d(-3., 3.), Eigen::Array2d(0.7, 0.2)})
        EXPECT_EQ(restored.getValue(x, coefficients), regressor.getValue(x, coefficients));
}

TEST(SparseRegressionGs, MeanOnlyAndRescaledRegressorsRoundTrip) {
    const SparseRegression meanOnly(true, particles(3, 50), 2, Eigen::ArrayXd::Ones(3), 1);
    const std::string bytes = storeRegressor(meanOnly);
    const std::unique_ptr<Murvex::BaseRegression> read = loadRegressor(bytes);
    EXPECT_TRUE(read->getMeanOnly());
    EXPECT_EQ(storeRegressor(*read), bytes);
    // With the mean only, the single coefficient is itself the value: 4 in, 4 out.
    EXPECT_EQ(read->getValue(Eigen::ArrayXd::Zero(3), Eigen::ArrayXd::Constant(1, 4.)), 4.);

    SparseRegression rescaled(2, Eigen::Array2d(1., 1.), 1, true);
    // This constructor takes no particles, so they are supplied here, before storing, to give the
    // rescaled regressor simulations to work from.
    rescaled.updateSimulations(false, particles(2, 80));
    const std::string rescaledBytes = storeRegressor(rescaled);
    EXPECT_EQ(storeRegressor(*loadRegressor(rescaledBytes)), rescaledBytes);
}

TEST(SparseRegressionGs, RefusesStoredFormsItCannotEvaluateWith) {
    const SparseRegression regressor(false, particles(2, 100), 2, Eigen::Array2d(1., 1.), 1);
    const Murvex::SparseSpaceGridNoBound& grid = *regressor.getGrid();
    // The same two-dimensional grid is used in each case, so only the meshes or the flag can cause
    // the refusal. Here one mesh is given for two dimensions.
    expectRefused<gs::IOInvalidData>(storedSparse(0, {{0., 1.}}, grid),
                                     "In SparseRegression::SparseRegression: 1 meshes for a grid of dimension 2");
    expectRefused<gs::IOInvalidData>(storedSparse(0, {{0., 1.}, {1.}}, grid),
                                     "In SparseRegression::SparseRegression: mesh 1 has 1 breakpoints, expected at "
                                     "least 2");
    // Indices in the message start at 0: in the second mesh {1, 0}, breakpoint 1 is 0, below the 1
    // before it.
    expectRefused<gs::IOInvalidData>(storedSparse(0, {{0., 1.}, {1., 0.}}, grid),
                                     "In SparseRegression::SparseRegression: breakpoint 1 of mesh 1 is 0.000000, "
                                     "expected finite and non-decreasing");
    expectRefused<gs::IOInvalidData>(storedSparse(2, {{0., 1.}, {0., 1.}}, grid),
                                     "In SparseRegressionGs::read: stored meanOnly byte 2, expected 0 or 1");
    // A stored count beyond the data is refused without allocating it.
    std::string huge = storedSparse(0, {}, grid);
    // Offset of the outer mesh count: past the class record, the one flag byte and the two vector
    // type records. It must follow the order used in storedSparse and meshesItem.
    const std::size_t countAt = record("Murvex::SparseRegression(1)").size() + 1 +
                                record("std::vector<std::vector<double(0)>(0)>(0)").size() +
                                record("std::vector<double(0)>(0)").size();
    const std::string bigCount = pod(std::uint64_t(1) << 60);
    // Both counts take eight bytes, so this overwrites the stored 0 with 2^60 and leaves the grid
    // bytes behind it in place.
    huge.replace(countAt, bigCount.size(), bigCount);
    EXPECT_THROW(loadRegressor(huge), gs::IOException);
}

TEST(SparseRegressionGs, RefusesAGridOfAnotherClass) {
    // Flag and meshes are valid for two dimensions, and the grid is written under its own class,
    // so the failure comes from converting the pointer to the class the regressor needs.
    const Murvex::SparseSpaceGridBound bound(2, Eigen::Array2d(1., 1.), 1);
    expectRefused<std::runtime_error>(
        storedSparse(0, {{0., 1.}, {0., 1.}}, bound),
        "In gs::GenericReader::readIntoPtr: failed to obtain pointer to \"Murvex::SparseSpaceGridNoBound\" from "
        "pointer to \"Murvex::SparseSpaceGridBound\"");
}

TEST(SparseRegressionGs, IsRegisteredInTheRegressionFactory) {
    const SparseRegression regressor(2, Eigen::Array2d(1., 1.), 1, false);
    EXPECT_TRUE(ReaderWriterAccess::isRegistered(SerializationFactoryForBaseRegression::instance(), regressor));
}

} // namespace
