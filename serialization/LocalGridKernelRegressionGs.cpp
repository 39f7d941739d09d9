/*
 * Converts a local grid kernel regressor to a flag byte and four items, and back. read takes them
 * in the order write puts them, checks the stream, then checks the parts against each other before
 * it builds the regressor. The flag decides whether that second check runs.
 */
#include "serialization/LocalGridKernelRegressionGs.h"

#include <string>

#include "gs/BinaryIODetail.h"
#include "serialization/StoredItemsDetail.h"

namespace {

// Gives each refusal the same prefix; being noreturn, it lets checkParts go on after a test as if
// the test had passed.
[[noreturn]] void refuse(const std::string& what) {
    Murvex::detail::throwInvalidData("In LocalGridKernelRegressionGs::read: " + what);
}

// The point queries handle grids of 1 to 6 axes; the regressor refuses the
// rest of what its queries could not index with.
void checkParts(const Eigen::ArrayXd& mean, const Eigen::ArrayXd& deviation, const Eigen::MatrixXd& rotation,
                const Murvex::detail::ArrayVector& meshes) {
    // The count is tested before the parts are compared: 0 or 7 meshes stop here, 1 and 6 go on.
    if (meshes.empty() || meshes.size() > 6)
        refuse(std::to_string(meshes.size()) + " grid meshes, expected 1 to 6");
    // An empty string means that the regressor found nothing to object to; otherwise the text
    // becomes the error message.
    const std::string problem = Murvex::LocalGridKernelRegression::storedPartsProblem(mean, deviation, rotation, meshes);
    if (!problem.empty()) refuse(problem);
}

} // namespace

const gs::ClassId& LocalGridKernelRegressionGs::classId() {
    static const gs::ClassId id("Murvex::LocalGridKernelRegression", 1);
    return id;
}

bool LocalGridKernelRegressionGs::write(std::ostream& out, const Murvex::BaseRegression& regressor,
                                        bool writeClassId) const {
    const auto& kernel = dynamic_cast<const Murvex::LocalGridKernelRegression&>(regressor);
    // A failed id write ends the call before the flag byte goes out.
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
    // One check covers the flag and all four items, and has to precede the use of meanOnly, which
    // keeps its initial 0 if nothing was read.
    Murvex::detail::ensureStreamGood(in);
    // With the flag set, the arrays go to the constructor as read, without a check here.
    if (meanOnly == 0) checkParts(mean, deviation, rotation, meshes);
    return std::make_unique<Murvex::LocalGridKernelRegression>(meanOnly != 0, mean, deviation, rotation, meshes);
}
