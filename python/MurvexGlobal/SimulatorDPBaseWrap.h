#pragma once

#include "dp/SimulatorDPBase.h"
#include "python/common/PythonWrap.h"

namespace Murvex {

/// Lets Python implement a simulator: every operation takes the interpreter
/// lock, calls the Python method of the same name and converts its result.
/// A missing method fails with Python's `TypeError` (nothing to call).
class SimulatorDPBaseWrap : public python::PythonWrap<SimulatorDPBase> {
public:
    Eigen::MatrixXd getParticles() const override {
        return callPythonMethod<Eigen::MatrixXd>("getParticles");
    }
    void stepForward() override { callPythonMethod<void>("stepForward"); }
    void stepBackward() override { callPythonMethod<void>("stepBackward"); }
    Eigen::MatrixXd stepForwardAndGetParticles() override {
        return callPythonMethod<Eigen::MatrixXd>("stepForwardAndGetParticles");
    }
    Eigen::MatrixXd stepBackwardAndGetParticles() override {
        return callPythonMethod<Eigen::MatrixXd>("stepBackwardAndGetParticles");
    }
    int getDimension() const override { return callPythonMethod<int>("getDimension"); }
    int getNbStep() const override { return callPythonMethod<int>("getNbStep"); }
    double getStep() const override { return callPythonMethod<double>("getStep"); }
    double getCurrentStep() const override { return callPythonMethod<double>("getCurrentStep"); }
    int getNbSimul() const override { return callPythonMethod<int>("getNbSimul"); }
    double getActuStep() const override { return callPythonMethod<double>("getActuStep"); }
    double getActu() const override { return callPythonMethod<double>("getActu"); }
};

} // namespace Murvex
