#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include <Eigen/Dense>

namespace gridtest {

/// Column of the given values.
template <typename Scalar>
Eigen::Array<Scalar, Eigen::Dynamic, 1> column(std::initializer_list<Scalar> values) {
    Eigen::Array<Scalar, Eigen::Dynamic, 1> result(values.size());
    int i = 0;
    for (Scalar v : values) result(i++) = v;
    return result;
}

inline Eigen::ArrayXd doubles(std::initializer_list<double> values) { return column(values); }
inline Eigen::ArrayXi sizes(std::initializer_list<int> values) { return column(values); }
inline Eigen::ArrayXd one(double x) { return Eigen::ArrayXd::Constant(1, x); }

/// Each mesh in its own shared array, as a general grid takes them.
inline std::vector<std::shared_ptr<Eigen::ArrayXd>> meshPointers(std::initializer_list<Eigen::ArrayXd> meshes) {
    std::vector<std::shared_ptr<Eigen::ArrayXd>> pointers;
    for (const Eigen::ArrayXd& mesh : meshes) pointers.push_back(std::make_shared<Eigen::ArrayXd>(mesh));
    return pointers;
}

} // namespace gridtest
