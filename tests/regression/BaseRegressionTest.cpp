/*
 * Checks what BaseRegression itself provides, through a minimal subclass that can be instantiated.
 * MeanRegression forwards its fits and evaluations to the mean helpers of the base, and
 * updateSimulations to setFlagAndParticles, so the tests see how the base stores the flag and the
 * particles. They look at a regressor built without particles and at one that was cloned.
 */
#include <memory>

#include <gtest/gtest.h>

#include "regression/BaseRegression.h"

namespace {

// The smallest concrete regressor: the mean path of the base for everything.
class MeanRegression : public Murvex::BaseRegression {
public:
    MeanRegression() = default;
    MeanRegression(bool meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles)
        : Murvex::BaseRegression(meanOnly, particles) {}
    MeanRegression(const MeanRegression&) = default;

    // The mean is the single coefficient of a fit, whatever the dimension of the particles.
    int getNumberOfFunction() const override { return 1; }
    void updateSimulations(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles) override {
        setFlagAndParticles(meanOnly, particles);
    }
    Eigen::ArrayXd getCoordBasisFunction(const Eigen::ArrayXd& values) const override {
        return meanCoordBasisFunction(values);
    }
    Eigen::ArrayXXd getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const override {
        return meanCoordBasisFunctionMultiple(values);
    }
    Eigen::ArrayXd getAllSimulations(const Eigen::ArrayXd& values) const override { return meanAllSimulations(values); }
    Eigen::ArrayXXd getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const override {
        return meanAllSimulationsMultiple(values);
    }
    Eigen::ArrayXd reconstruction(const Eigen::ArrayXd& coefficients) const override {
        // The coefficients do not tell how many simulations to fill, so the count comes from the
        // stored particles.
        return meanReconstruction(coefficients, getNbSimul());
    }
    Eigen::ArrayXXd reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const override {
        return meanReconstructionMultiple(coefficients, getNbSimul());
    }
    double reconstructionASim(const int&, const Eigen::ArrayXd& coefficients) const override {
        // The mean is the same for each simulation, so the simulation number is ignored.
        return meanValue(coefficients);
    }
    double getValue(const Eigen::ArrayXd&, const Eigen::ArrayXd& coefficients) const override {
        return meanValue(coefficients);
    }
    double getAValue(const Eigen::ArrayXd&, const Eigen::ArrayXd& stockPoint,
                     const std::vector<std::shared_ptr<Murvex::InterpolatorSpectral>>& interpolators) const override {
        return meanAValue(stockPoint, interpolators);
    }
    // The copy constructor copies the shared pointer, so the clone and its source refer to one
    // particle array.
    std::shared_ptr<Murvex::BaseRegression> clone() const override { return std::make_shared<MeanRegression>(*this); }
};

TEST(BaseRegression, WithoutParticlesHoldsAnEmptyArray) {
    MeanRegression noArgument;
    MeanRegression nullPointer(false, nullptr);
    for (const MeanRegression* regressor : {&noArgument, &nullPointer}) {
        // A missing or null particle pointer becomes an empty array, so callers can dereference it
        // and read sizes of 0.
        ASSERT_NE(regressor->getParticles(), nullptr);
        EXPECT_EQ(regressor->getDimension(), 0);
        EXPECT_EQ(regressor->getNbSimul(), 0);
        EXPECT_EQ(regressor->getParticleOfSimulation(0).size(), 0);
        EXPECT_FALSE(regressor->getMeanOnly());
    }
}

TEST(BaseRegression, CloneSharesParticles) {
    auto particles = std::make_shared<Eigen::ArrayXXd>(2, 3);
    *particles << 1, 2, 3, 4, 5, 6;
    MeanRegression regressor(true, particles);
    std::shared_ptr<Murvex::BaseRegression> copy = regressor.clone();
    EXPECT_EQ(copy->getParticles(), particles);
    EXPECT_TRUE(copy->getMeanOnly());
    EXPECT_EQ(copy->getDimension(), 2);
    EXPECT_EQ(copy->getNbSimul(), 3);
    // The comma initialiser fills row by row: the rows are 1, 2, 3 and 4, 5, 6, so column 1 holds
    // 2 and 5.
    const Eigen::ArrayXd column = copy->getParticleOfSimulation(1);
    ASSERT_EQ(column.size(), 2);
    EXPECT_EQ(column(0), 2.);
    EXPECT_EQ(column(1), 5.);
}

} // namespace
