#include "serialization/LocalGridKernelRegressionGs.h"

#include <limits>
#include <string>

#include "gs/BinaryIO.h"
#include "serialization/StoredItems.h"

namespace {

[[noreturn]] void refuse(const std::string& what) {
    Murvex::detail::throwInvalidData("In LocalGridKernelRegressionGs::read: " + what);
}

// What getValue and getAValue index with: the normalisation of every particle
// coordinate, the rows of the rotation onto the kept axes and the grid.
void checkParts(const Eigen::ArrayXd& mean, const Eigen::ArrayXd& deviation, const Eigen::MatrixXd& rotation,
                const Murvex::detail::ArrayVector& meshes) {
    const Eigen::Index nbDim = mean.size();
    if (deviation.size() != nbDim)
        refuse("mean of " + std::to_string(nbDim) + " entries, deviation of " + std::to_string(deviation.size()));
    if (rotation.cols() != nbDim || rotation.rows() > nbDim)
        refuse("rotation of " + std::to_string(rotation.rows()) + " x " + std::to_string(rotation.cols()) +
               " for dimension " + std::to_string(nbDim));
    const Eigen::Index nbAxes = static_cast<Eigen::Index>(meshes.size());
    if (nbAxes < 1 || nbAxes > 6 || nbAxes > rotation.rows())
        refuse(std::to_string(nbAxes) + " grid meshes, expected 1 to 6 and at most " +
               std::to_string(rotation.rows()) + " (the rotated axes)");
    long long nbCoefficients = 1;
    for (Eigen::Index k = 0; k < nbAxes; ++k) {
        const Eigen::Index nbPoints = meshes[k]->size();
        if (nbPoints < 2)
            refuse("mesh of axis " + std::to_string(k) + " has " + std::to_string(nbPoints) +
                   " points, expected at least 2");
        nbCoefficients *= nbPoints;
        if (nbCoefficients > std::numeric_limits<int>::max() - 2)
            refuse("the number of grid points exceeds the int range");
    }
}

} // namespace

const gs::ClassId& LocalGridKernelRegressionGs::classId() {
    static const gs::ClassId id("Murvex::LocalGridKernelRegression", 1);
    return id;
}

bool LocalGridKernelRegressionGs::write(std::ostream& out, const Murvex::BaseRegression& regressor,
                                        bool writeClassId) const {
    const auto& kernel = dynamic_cast<const Murvex::LocalGridKernelRegression&>(regressor);
    if (writeClassId && !classId().write(out)) return false;
    gs::detail::writePod(out, static_cast<unsigned char>(kernel.getMeanOnly() ? 1 : 0));
    Murvex::detail::writeDoubleArrayItem(out, kernel.getMean());
    Murvex::detail::writeDoubleArrayItem(out, kernel.getStd());
    Murvex::detail::writeDoubleMatrixItem(out, kernel.getRotation());
    Murvex::detail::writeArrayVectorItem(out, kernel.getMesh());
    return !out.fail();
}

std::unique_ptr<Murvex::BaseRegression> LocalGridKernelRegressionGs::read(const gs::ClassId& id,
                                                                          std::istream& in) const {
    classId().ensureSameId(id);
    unsigned char meanOnly = 0;
    gs::detail::readPod(in, &meanOnly);
    const Eigen::ArrayXd mean = Murvex::detail::readDoubleArrayItem(in);
    const Eigen::ArrayXd deviation = Murvex::detail::readDoubleArrayItem(in);
    const Eigen::MatrixXd rotation = Murvex::detail::readDoubleMatrixItem(in);
    const Murvex::detail::ArrayVector meshes = Murvex::detail::readArrayVectorItem(in);
    Murvex::detail::ensureStreamGood(in);
    if (meanOnly == 0) checkParts(mean, deviation, rotation, meshes);
    return std::make_unique<Murvex::LocalGridKernelRegression>(meanOnly != 0, mean, deviation, rotation, meshes);
}
