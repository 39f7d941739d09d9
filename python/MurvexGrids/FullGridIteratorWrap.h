#pragma once

#include <Eigen/Dense>

#include "python/common/PythonWrap.h"

namespace Murvex {

/// A library full-grid iterator subclassed in Python: `getCoordinate`,
/// `isValid`, `next`, `nextInc` and `getCount` run the Python method when the
/// subclass defines one and the library implementation otherwise; the other
/// operations stay the library's. The `default_` members are the library
/// implementations, bound for Python callers of the base methods.
template <typename Iterator>
class FullGridIteratorWrap : public python::PythonWrap<Iterator> {
public:
    Eigen::ArrayXd getCoordinate() const override {
        return this->template callPythonOr<Eigen::ArrayXd>("getCoordinate", [this] { return default_getCoordinate(); });
    }
    bool isValid() const override {
        return this->template callPythonOr<bool>("isValid", [this] { return default_isValid(); });
    }
    void next() override {
        this->template callPythonOr<void>("next", [this] { default_next(); });
    }
    void nextInc(const int& nb) override {
        this->template callPythonOr<void>("nextInc", [this, &nb] { default_nextInc(nb); }, nb);
    }
    int getCount() const override {
        return this->template callPythonOr<int>("getCount", [this] { return default_getCount(); });
    }

    Eigen::ArrayXd default_getCoordinate() const { return Iterator::getCoordinate(); }
    bool default_isValid() const { return Iterator::isValid(); }
    void default_next() { Iterator::next(); }
    void default_nextInc(const int& nb) { Iterator::nextInc(nb); }
    int default_getCount() const { return Iterator::getCount(); }
};

} // namespace Murvex
