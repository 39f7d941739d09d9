/*
 * Runs a transition step, or writes its continuation values to an archive, from Python lists of
 * arrays. Both entries turn the lists into vectors of shared pointers first and then call the
 * inherited step.
 */
#include "python/MurvexGlobal/TransitionStepRegressionDPWrap.h"

#include "python/MurvexGlobal/OptimizerDPBaseWrap.h"
#include "python/MurvexGlobal/SerialForPython.h"
#include "python/common/ListConverters.h"

namespace Murvex {

std::pair<std::vector<std::shared_ptr<Eigen::ArrayXXd>>, std::vector<std::shared_ptr<Eigen::ArrayXXd>>>
TransitionStepRegressionDPWrap::oneStepWrap(const boost::python::list& phiIn,
                                            const std::shared_ptr<BaseRegression>& condExp) const {
    // The step keeps nothing: arrays the library handed out are read as they are.
    const std::vector<std::shared_ptr<Eigen::ArrayXXd>> values = python::listToArrayVector(phiIn, true);
    // One participant written in Python is enough to make the loops serial.
    const python::SerialForPython serial(
        python::isImplementedInPython(getOptimizer()) || python::isImplementedInPython(condExp) ||
        python::isImplementedInPython(getGridCurrent()) || python::isImplementedInPython(getGridPrevious()));
    // The scope files its arguments under the address of `values`, so `oneStep` must get this very
    // vector, not a copy. Being declared later, it is destroyed first, while that address is still
    // valid.
    const OptimizerDPBaseWrap::StepScope scope(getOptimizer(), values);
    return oneStep(values, condExp);
}

void TransitionStepRegressionDPWrap::dumpContinuationValuesWrap(
    const std::shared_ptr<BinaryFileArchiveMurvex>& ar, const std::string& prefix, const int& step,
    const boost::python::list& phiIn, const boost::python::list& control,
    const std::shared_ptr<BaseRegression>& condExp) const {
    const std::vector<std::shared_ptr<Eigen::ArrayXXd>> controls = python::listToArrayVector(control, true);
    const std::vector<std::shared_ptr<Eigen::ArrayXXd>> values = python::listToArrayVector(phiIn, true);
    // Values and controls have the same type, so swapping them would compile unnoticed.
    dumpContinuationValues(ar, prefix, step, values, controls, condExp);
}

} // namespace Murvex
