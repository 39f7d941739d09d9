#pragma once

#include <Eigen/Dense>

#include "grids/GridIterator.h"
#include "python/common/PythonWrap.h"

namespace Murvex {

/// "GridIterator" subclassed in Python: every operation is the Python method
/// of the same name; a missing one raises TypeError. `next` is the exception:
/// a class that defines "nextInc" but not "next" moves by "nextInc(1)", so a
/// walk goes by the method the class has; one with neither raises TypeError.
class GridIteratorWrap : public python::PythonWrap<GridIterator> {
public:
    Eigen::ArrayXd getCoordinate() const override { return callPythonMethod<Eigen::ArrayXd>("getCoordinate"); }
    bool isValid() const override { return callPythonMethod<bool>("isValid"); }
    void next() override {
        python::callPython([this] {
            if (const boost::python::override step = findMethod("next")) {
                step();
            } else if (const boost::python::override jump = findMethod("nextInc")) {
                jump(1);
            } else {
                PyErr_SetString(PyExc_TypeError,
                                "In GridIteratorWrap::next: the iterator's class defines neither next nor nextInc");
                boost::python::throw_error_already_set();
            }
        });
    }
    void nextInc(const int& nb) override { callPythonMethod<void>("nextInc", nb); }
    int getCount() const override { return callPythonMethod<int>("getCount"); }
    void jumpToAndInc(const int& rank, const int& nbProcesses, const int& jump) override {
        callPythonMethod<void>("jumpToAndInc", rank, nbProcesses, jump);
    }
    int getRelativePosition() const override { return callPythonMethod<int>("getRelativePosition"); }
    int getNbPointRelative() const override { return callPythonMethod<int>("getNbPointRelative"); }
    void reset() override { callPythonMethod<void>("reset"); }
};

} // namespace Murvex
