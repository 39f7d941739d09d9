/*
 * Extends the backward step with two const entries that take Python lists, one returning a pair of
 * vectors of shared arrays and one writing to an archive. Both handle Python objects, so they are
 * to be called with the interpreter lock held.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/python.hpp>

#include "dp/TransitionStepRegressionDP.h"
#include "serialization/BinaryFileArchiveMurvex.h"

namespace Murvex {

/// The backward step with its list-taking Python entries.
class TransitionStepRegressionDPWrap : public TransitionStepRegressionDP {
public:
    // Both grids have the same type, so swapping them still compiles; the current one comes first.
    TransitionStepRegressionDPWrap(const std::shared_ptr<SpaceGrid>& gridCurrent,
                                   const std::shared_ptr<SpaceGrid>& gridPrevious,
                                   const std::shared_ptr<OptimizerDPBase>& optimizer)
        : TransitionStepRegressionDP(gridCurrent, gridPrevious, optimizer) {}

    std::pair<std::vector<std::shared_ptr<Eigen::ArrayXXd>>,
              std::vector<std::shared_ptr<Eigen::ArrayXXd>>>
    oneStepWrap(const boost::python::list& phiIn,
                const std::shared_ptr<BaseRegression>& condExp) const;

    // Here prefix comes before step, while the forward step's constructor takes step before
    // prefix.
    void dumpContinuationValuesWrap(const std::shared_ptr<BinaryFileArchiveMurvex>& ar,
                                    const std::string& prefix, const int& step,
                                    const boost::python::list& phiIn,
                                    const boost::python::list& control,
                                    const std::shared_ptr<BaseRegression>& condExp) const;
};

} // namespace Murvex
