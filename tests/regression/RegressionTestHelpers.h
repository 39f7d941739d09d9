#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "grids/InterpolatorSpectral.h"
#include "tests/common/ScopedThreadCount.h"

namespace Murvex {
namespace test {

/// Spectral interpolator returning one value wherever it is applied.
class ConstantInterpolator : public InterpolatorSpectral {
public:
    explicit ConstantInterpolator(double value) : m_value(value) {}
    double apply(const Eigen::ArrayXd&) const override { return m_value; }
    void setGrid(const SpaceGrid*) override {}

private:
    double m_value;
};

/// One constant interpolator per coefficient.
inline std::vector<std::shared_ptr<InterpolatorSpectral>> constantInterpolators(const Eigen::ArrayXd& coefficients) {
    std::vector<std::shared_ptr<InterpolatorSpectral>> interpolators;
    for (Eigen::Index k = 0; k < coefficients.size(); ++k)
        interpolators.push_back(std::make_shared<ConstantInterpolator>(coefficients(k)));
    return interpolators;
}

/// Particles uniform on [low, high)^dimension, seeded.
inline std::shared_ptr<Eigen::ArrayXXd> uniformParticles(int dimension, int nbSimul, unsigned seed = 42,
                                                         double low = 0., double high = 1.) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> uniform(low, high);
    auto particles = std::make_shared<Eigen::ArrayXXd>(dimension, nbSimul);
    for (int is = 0; is < nbSimul; ++is)
        for (int id = 0; id < dimension; ++id)
            (*particles)(id, is) = uniform(gen);
    return particles;
}

/// The thread counts on which a parallel kernel must give the same bits.
inline const std::vector<int>& threadCounts() {
    static const std::vector<int> counts = {1, 4, 8};
    return counts;
}

/// Expects `run()` (a vector of arrays) to give the same bits on every count of `threadCounts()`.
template <class Run>
void expectSameBitsOnAnyThreads(Run&& run) {
    std::vector<Eigen::ArrayXXd> reference;
    {
        const ScopedThreadCount threads(threadCounts().front());
        reference = run();
    }
    for (size_t k = 1; k < threadCounts().size(); ++k) {
        const int nbThreads = threadCounts()[k];
        const ScopedThreadCount threads(nbThreads);
        const std::vector<Eigen::ArrayXXd> results = run();
        ASSERT_EQ(results.size(), reference.size());
        for (size_t i = 0; i < results.size(); ++i) {
            ASSERT_EQ(results[i].rows(), reference[i].rows()) << "result " << i << ", " << nbThreads << " threads";
            ASSERT_EQ(results[i].cols(), reference[i].cols()) << "result " << i << ", " << nbThreads << " threads";
            EXPECT_TRUE((results[i] == reference[i]).all()) << "result " << i << ", " << nbThreads << " threads";
        }
    }
}

/// One-dimensional particles with the given coordinates.
inline std::shared_ptr<Eigen::ArrayXXd> lineParticles(const std::vector<double>& x) {
    auto particles = std::make_shared<Eigen::ArrayXXd>(1, x.size());
    for (size_t is = 0; is < x.size(); ++is)
        (*particles)(0, is) = x[is];
    return particles;
}

/// A column array of the given entries (doubles or ints).
template <class Scalar>
Eigen::Array<Scalar, Eigen::Dynamic, 1> arrayOf(std::initializer_list<Scalar> entries) {
    Eigen::Array<Scalar, Eigen::Dynamic, 1> result(entries.size());
    Eigen::Index i = 0;
    for (Scalar entry : entries)
        result(i++) = entry;
    return result;
}

/// A named call of a refusal table and the exact message it must raise.
struct ErrorCase {
    const char* name;
    std::function<void()> call;
    const char* message;
};

} // namespace test
} // namespace Murvex
