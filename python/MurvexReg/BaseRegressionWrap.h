#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "regression/BaseRegression.h"
#include "python/common/PythonWrap.h"

namespace Murvex {

/// "BaseRegression" subclassed in Python: every operation but
/// `getDimension`, `getNbSimul` and `getParticleOfSimulation` (which read the
/// particles of the base, empty for such an object) is the Python method of
/// the same name, with no library fallback; a missing one raises TypeError.
/// The interpolators of `getAValue` have no Python form, so that call raises
/// TypeError.
class BaseRegressionWrap : public python::PythonWrap<BaseRegression> {
public:
    std::shared_ptr<Eigen::ArrayXXd> getParticles() const override {
        return callPythonMethod<std::shared_ptr<Eigen::ArrayXXd>>("getParticles");
    }
    int getNumberOfFunction() const override { return callPythonMethod<int>("getNumberOfFunction"); }
    void updateSimulations(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles) override {
        callPythonMethod<void>("updateSimulations", meanOnly, particles);
    }
    Eigen::ArrayXd getCoordBasisFunction(const Eigen::ArrayXd& values) const override {
        return callPythonMethod<Eigen::ArrayXd>("getCoordBasisFunction", values);
    }
    Eigen::ArrayXXd getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const override {
        return callPythonMethod<Eigen::ArrayXXd>("getCoordBasisFunctionMultiple", values);
    }
    Eigen::ArrayXd getAllSimulations(const Eigen::ArrayXd& values) const override {
        return callPythonMethod<Eigen::ArrayXd>("getAllSimulations", values);
    }
    Eigen::ArrayXXd getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const override {
        return callPythonMethod<Eigen::ArrayXXd>("getAllSimulationsMultiple", values);
    }
    Eigen::ArrayXd reconstruction(const Eigen::ArrayXd& coefficients) const override {
        return callPythonMethod<Eigen::ArrayXd>("reconstruction", coefficients);
    }
    Eigen::ArrayXXd reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const override {
        return callPythonMethod<Eigen::ArrayXXd>("reconstructionMultiple", coefficients);
    }
    double reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const override {
        return callPythonMethod<double>("reconstructionASim", isim, coefficients);
    }
    double getValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const override {
        return callPythonMethod<double>("getValue", coordinates, coefficients);
    }
    double getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                     const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators) const override {
        return callPythonMethod<double>("getAValue", coordinates, stockPoint, interpolators);
    }
    std::shared_ptr<BaseRegression> clone() const override {
        return callPythonMethod<std::shared_ptr<BaseRegression>>("clone");
    }
};

} // namespace Murvex
