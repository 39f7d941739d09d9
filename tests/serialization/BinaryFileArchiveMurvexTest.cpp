#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "grids/RegularSpaceGrid.h"
#include "regression/LocalConstRegression.h"
#include "serialization/BinaryFileArchiveMurvex.h"

namespace {

std::string archiveName(const char* test) {
    return ::testing::TempDir() + "murvex_ser_" + test + "_" + std::to_string(getpid());
}

void removeArchive(const std::string& name) {
    std::remove((name + ".0.gsbd").c_str());
    std::remove((name + ".gsbmf").c_str());
}

// A regressor of two cells on 20 random particles in one dimension.
std::shared_ptr<Murvex::LocalConstRegression> twoCellRegressor() {
    auto particles = std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Random(1, 20));
    return std::make_shared<Murvex::LocalConstRegression>(false, particles, Eigen::ArrayXi::Constant(1, 2));
}

std::shared_ptr<Murvex::RegularSpaceGrid> twoCellGrid() {
    return std::make_shared<Murvex::RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                      Eigen::ArrayXi::Constant(1, 2));
}

} // namespace

TEST(BinaryFileArchiveMurvex, DumpsAreReadBackAfterReopening) {
    const std::string name = archiveName("reopen");
    const auto regressor = twoCellRegressor();
    const auto grid = twoCellGrid();
    const Eigen::ArrayXXd array = Eigen::ArrayXXd::Random(2, 3);
    {
        BinaryFileArchiveMurvex archive(name.c_str(), "w");
        archive.dumpSome2DArray("a", -3, array);
        archive.dumpSome2DArray("a", -3, array + 1.);
        archive.dumpGridAndRegressedValue("v", 2, {std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Ones(20, 3))},
                                          regressor, grid);
        archive.dumpGridAndRegressedValue("w", 2, {}, regressor, grid);
    }
    {
        BinaryFileArchiveMurvex archive(name.c_str(), "r");
        EXPECT_TRUE((archive.readSome2DArray("a", -3) == array).all()); // the first of two dumps
        EXPECT_EQ(archive.readGridAndRegressedValue(2, "v").size(), 1u);
        EXPECT_TRUE(archive.readGridAndRegressedValue(2, "w").empty());
        EXPECT_EQ(archive.getNamesForGridAndRegressedValue(".*"), (std::vector<std::string>{"v", "w"}));
        EXPECT_TRUE(archive.getNamesForGridAndRegressedValue("v.").empty());
        try {
            archive.readSome2DArray("v", 2);
            FAIL();
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "In gs::AbsReference::id: index out of range");
        }
    }
    removeArchive(name);
}

TEST(BinaryFileArchiveMurvex, ValuesOfTheWrongShapeAreRefusedBeforeWriting) {
    const std::string name = archiveName("shape");
    const auto regressor = twoCellRegressor();
    const auto grid = twoCellGrid();
    {
        BinaryFileArchiveMurvex archive(name.c_str(), "w+");
        try {
            archive.dumpGridAndRegressedValue("v", 0, {std::make_shared<Eigen::ArrayXXd>(3, 20)}, regressor, grid);
            FAIL();
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "In BinaryFileArchiveMurvex::dumpGridAndRegressedValue: array 0 is 3 x 20, "
                                             "expected 20 simulations x 3 grid points");
        }
        EXPECT_THROW(archive.dumpSomeRegressor("r", 0, nullptr), std::invalid_argument);
        EXPECT_EQ(archive.size(), 0u);
    }
    removeArchive(name);
}
