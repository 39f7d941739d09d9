#pragma once

#include <Eigen/Dense>

namespace Murvex {

/// Simulator of the uncertainties of a dynamic-programming problem. The steps
/// never call it; optimizers hand it out through `OptimizerBase::getSimulator`
/// and users drive it from their own code. The particle layout is the user's.
class SimulatorDPBase {
public:
    virtual ~SimulatorDPBase() = default;

    virtual Eigen::MatrixXd getParticles() const = 0;
    virtual void stepForward() = 0;
    virtual void stepBackward() = 0;
    virtual Eigen::MatrixXd stepForwardAndGetParticles() = 0;
    virtual Eigen::MatrixXd stepBackwardAndGetParticles() = 0;
    virtual int getDimension() const = 0;
    virtual int getNbStep() const = 0;
    virtual double getStep() const = 0;
    virtual double getCurrentStep() const = 0;
    virtual int getNbSimul() const = 0;
    virtual double getActuStep() const = 0;
    virtual double getActu() const = 0;
};

} // namespace Murvex
