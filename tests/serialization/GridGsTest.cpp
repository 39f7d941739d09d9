#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoredBytes.h"
#include "grids/GeneralSpaceGrid.h"
#include "grids/LinearInterpolatorSpectral.h"
#include "grids/RegularSpaceGrid.h"
#include "gs/IOException.h"
#include "serialization/LinearInterpolatorSpectralGs.h"
#include "serialization/RegularSpaceGridGs.h"
#include "serialization/SerializationFactoryForInterpolatorSpectral.h"
#include "serialization/SerializationFactoryForSpaceGrid.h"
#include "tests/common/ExpectThrow.h"

using namespace storedbytes;

namespace {

using Murvex::test::throwsMessage;

template <class Base, class Factory>
std::string storeWith(const Factory& factory, const Base& object) {
    std::ostringstream out;
    EXPECT_TRUE(factory.write(out, object, true));
    return out.str();
}

std::string store(const Murvex::SpaceGrid& grid) {
    return storeWith(SerializationFactoryForSpaceGrid::instance(), grid);
}

std::unique_ptr<Murvex::SpaceGrid> load(const std::string& bytes) {
    std::istringstream in(bytes);
    const gs::ClassId id(in, 0);
    return SerializationFactoryForSpaceGrid::instance().read(id, in);
}

Murvex::RegularSpaceGrid twoByThree() {
    return Murvex::RegularSpaceGrid(Eigen::Array2d(0., -1.), Eigen::Array2d(0.5, 0.25), Eigen::Array2i(2, 3));
}

} // namespace

TEST(RegularSpaceGridGs, StoresBoundsStepsAndNumbersOfSteps) {
    const std::string expected = record("Murvex::RegularSpaceGrid(1)") + pod(std::uint32_t(2)) + doubles({0., -1.}) +
                                 doubles({0.5, 0.25}) + ints({2, 3});
    EXPECT_EQ(store(twoByThree()), expected);
    const auto read = load(expected);
    EXPECT_EQ(read->getNbPoints(), 12u);
    EXPECT_EQ(store(*read), expected);
}

TEST(RegularSpaceGridGs, DimensionZeroIsFourBytes) {
    const std::string expected = record("Murvex::RegularSpaceGrid(1)") + pod(std::uint32_t(0));
    EXPECT_EQ(store(Murvex::RegularSpaceGrid()), expected);
    const auto read = load(expected);
    EXPECT_EQ(read->getDimension(), 0);
    EXPECT_EQ(read->getNbPoints(), 0u);
}

TEST(RegularSpaceGridGs, RefusesVersionTwo) {
    std::istringstream in(pod(std::uint32_t(0)));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { RegularSpaceGridGs().read(gs::ClassId("Murvex::RegularSpaceGrid(2)"), in); },
        "In gs::ClassId::ensureSameId: expected \"Murvex::RegularSpaceGrid(1)\", got "
        "\"Murvex::RegularSpaceGrid(2)\""));
}

TEST(RegularSpaceGridGs, StreamCutInsideTheNumbersOfStepsIsAReadFailure) {
    const std::string bytes = store(twoByThree());
    EXPECT_TRUE(throwsMessage<std::exception>([&] { load(bytes.substr(0, bytes.size() - 2)); },
                                              "In BIO::read: input stream failure"));
    EXPECT_THROW(load(bytes.substr(0, bytes.size() - 2)), gs::IOReadFailure);
}

TEST(RegularSpaceGridGs, HugeDimensionOnAShortStreamFailsWithoutAllocating) {
    EXPECT_THROW(load(record("Murvex::RegularSpaceGrid(1)") + pod(std::uint32_t(0xffffffffu)) + doubles({1.})),
                 gs::IOReadFailure);
}

TEST(RegularSpaceGridGs, NegativeOrOverflowingNumbersOfStepsAreInvalidData) {
    const std::string head = record("Murvex::RegularSpaceGrid(1)") + pod(std::uint32_t(2)) + doubles({0., 0.}) +
                             doubles({1., 1.});
    EXPECT_THROW(load(head + ints({-1, 3})), gs::IOInvalidData);
    EXPECT_THROW(load(head + ints({65536, 65536})), gs::IOInvalidData);
}

TEST(GeneralSpaceGridGs, StoresEveryMeshWithItsCount) {
    const auto x = std::make_shared<Eigen::ArrayXd>(Eigen::Array3d(0., 1., 3.));
    const auto y = std::make_shared<Eigen::ArrayXd>(Eigen::Array2d(-2., 2.));
    const Murvex::GeneralSpaceGrid grid({x, y});
    const std::string expected = record("Murvex::GeneralSpaceGrid(1)") + pod(std::uint32_t(2)) +
                                 pod(std::uint32_t(3)) + doubles({0., 1., 3.}) + pod(std::uint32_t(2)) +
                                 doubles({-2., 2.});
    EXPECT_EQ(store(grid), expected);
    const auto read = load(expected);
    EXPECT_EQ(read->getNbPoints(), 6u);
    EXPECT_EQ(store(*read), expected);
}

TEST(GeneralSpaceGridGs, EmptyMeshStoresCountZeroAndTheNextFollows) {
    const Murvex::GeneralSpaceGrid grid(
        {std::make_shared<Eigen::ArrayXd>(), std::make_shared<Eigen::ArrayXd>(Eigen::Array2d(1., 2.))});
    const std::string expected = record("Murvex::GeneralSpaceGrid(1)") + pod(std::uint32_t(2)) +
                                 pod(std::uint32_t(0)) + pod(std::uint32_t(2)) + doubles({1., 2.});
    EXPECT_EQ(store(grid), expected);
    EXPECT_EQ(load(expected)->getNbPoints(), 0u);
}

TEST(GeneralSpaceGridGs, NumberOfPointsBeyondTheIntRangeIsInvalidData) {
    std::string bytes = record("Murvex::GeneralSpaceGrid(1)") + pod(std::uint32_t(3));
    for (int id = 0; id < 3; ++id) {
        bytes += pod(std::uint32_t(2000));
        bytes += std::string(2000 * sizeof(double), '\0');
    }
    EXPECT_THROW(load(bytes), gs::IOInvalidData);
}

TEST(GeneralSpaceGridGs, MeshThatCannotBeReadIsAReadArrayFailure) {
    const std::string bytes = record("Murvex::GeneralSpaceGrid(1)") + pod(std::uint32_t(1)) + pod(std::uint32_t(3)) +
                              doubles({0., 1.});
    EXPECT_TRUE(throwsMessage<std::exception>([&] { load(bytes); }, "In gs::read_array: input stream failure"));
}

TEST(LinearInterpolatorSpectralGs, EmptyValuesAreZeroRowsOneColumn) {
    const Murvex::LinearInterpolatorSpectral empty{Eigen::ArrayXd()};
    const std::string bytes = storeWith(SerializationFactoryForInterpolatorSpectral::instance(),
                                        static_cast<const Murvex::InterpolatorSpectral&>(empty));
    EXPECT_EQ(bytes, record("Murvex::LinearInterpolatorSpectral(1)") + doubleArrayItem({}));
}

TEST(LinearInterpolatorSpectralGs, ReadBackEvaluatesAsBeforeOnceTheGridIsSet) {
    const auto grid = std::make_shared<Murvex::RegularSpaceGrid>(twoByThree());
    Eigen::ArrayXd values(12);
    for (int ip = 0; ip < 12; ++ip) values(ip) = ip * ip;
    const auto interpolator = grid->createInterpolatorSpectral(values);
    const std::string bytes = storeWith(SerializationFactoryForInterpolatorSpectral::instance(), *interpolator);
    std::istringstream in(bytes);
    const gs::ClassId id(in, 0);
    const auto read = SerializationFactoryForInterpolatorSpectral::instance().read(id, in);
    read->setGrid(grid.get());
    const Eigen::Array2d point(0.7, -0.1);
    EXPECT_EQ(read->apply(point), interpolator->apply(point));
    EXPECT_EQ(storeWith(SerializationFactoryForInterpolatorSpectral::instance(), *read), bytes);
}

TEST(LinearInterpolatorSpectralGs, RefusesVersionTwo) {
    std::istringstream in(doubleArrayItem({}));
    EXPECT_THROW(LinearInterpolatorSpectralGs().read(gs::ClassId("Murvex::LinearInterpolatorSpectral(2)"), in),
                 std::invalid_argument);
}
