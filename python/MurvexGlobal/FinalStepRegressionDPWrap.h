#pragma once

#include <memory>
#include <vector>

#include <boost/python.hpp>

#include "dp/FinalStepRegressionDP.h"

namespace Murvex {

/// The final step with its two Python entries.
class FinalStepRegressionDPWrap : public FinalStepRegressionDP {
public:
    FinalStepRegressionDPWrap(const std::shared_ptr<SpaceGrid>& grid, const int& nbRegime)
        : FinalStepRegressionDP(grid, nbRegime) {}

    std::vector<std::shared_ptr<Eigen::ArrayXXd>> set(const std::shared_ptr<PayOffBase>& payOff,
                                                      const Eigen::ArrayXXd& particles) const {
        return FinalStepRegressionDP::set(payOff, particles);
    }

    /// `payOff` is a Python callable (regime, point, particle) -> number; each
    /// call takes the interpreter lock. Any number object that converts to
    /// float is accepted; anything else raises `TypeError` naming `double`.
    std::vector<std::shared_ptr<Eigen::ArrayXXd>> _setItem_(const boost::python::object& payOff,
                                                            const Eigen::ArrayXXd& particles) const;
};

} // namespace Murvex
