/*
 * Converts the two regressors on cells of equal size to a flag byte and three arrays, and back,
 * with one template for both. StoredSameSize maps each class to its stored name, used for the id
 * and for error messages. The arrays are read in the order they were written, and
 * sameSizeGridFault judges them together before the regressor is built.
 */
#include "serialization/LocalSameSizeRegressionGs.h"

#include <string>

#include "gs/BinaryIODetail.h"
#include "serialization/StoredItemsDetail.h"

namespace {

// Left undefined, so using the template with a class that has no stored name fails to compile.
template <class Regression>
struct StoredSameSize;
template <>
struct StoredSameSize<Murvex::LocalSameSizeConstRegression> {
    static constexpr const char* name = "Murvex::LocalSameSizeConstRegression";
};
template <>
struct StoredSameSize<Murvex::LocalSameSizeLinearRegression> {
    static constexpr const char* name = "Murvex::LocalSameSizeLinearRegression";
};

} // namespace

template <class Regression>
const gs::ClassId& LocalSameSizeRegressionGs<Regression>::classId() {
    static const gs::ClassId id(StoredSameSize<Regression>::name, 1);
    return id;
}

template <class Regression>
bool LocalSameSizeRegressionGs<Regression>::write(std::ostream& out, const Murvex::BaseRegression& regressor,
                                                  bool writeClassId) const {
    // Casts to the instantiated class, not to a common base: handing the linear regressor to the
    // constant serializer throws std::bad_cast before any output.
    const auto& local = dynamic_cast<const Regression&>(regressor);
    if (writeClassId && !classId().write(out)) return false;
    // The flag is narrowed to one byte with the value 1 or 0; read accepts any nonzero byte as
    // true.
    gs::detail::writePod(out, static_cast<unsigned char>(local.getMeanOnly() ? 1 : 0));
    Murvex::detail::writeDoubleArrayItem(out, local.getLowValues());
    Murvex::detail::writeDoubleArrayItem(out, local.getStep());
    Murvex::detail::writeIntArrayItem(out, local.getNbStep());
    return !out.fail();
}

template <class Regression>
std::unique_ptr<Murvex::BaseRegression> LocalSameSizeRegressionGs<Regression>::read(const gs::ClassId& id,
                                                                                    std::istream& in) const {
    classId().ensureSameId(id);
    unsigned char meanOnly = 0;
    gs::detail::readPod(in, &meanOnly);
    const Eigen::ArrayXd lowValues = Murvex::detail::readDoubleArrayItem(in);
    const Eigen::ArrayXd step = Murvex::detail::readDoubleArrayItem(in);
    const Eigen::ArrayXi nbStep = Murvex::detail::readIntArrayItem(in);
    // A failed stream ends the read here, before the array lengths are used below.
    Murvex::detail::ensureStreamGood(in);
    // The size limit depends on the class through nbEntriesPerCell, which is given the stored
    // dimension, the length of lowValues. An empty result means that no fault was found.
    const std::string fault =
        Murvex::sameSizeGridFault(lowValues, step, nbStep, Regression::nbEntriesPerCell(lowValues.size()));
    if (!fault.empty())
        // "Murvex::LocalSameSizeConstRegression" gives "LocalSameSizeConstRegressionGs::read".
        Murvex::detail::throwInvalidData("In " + std::string(StoredSameSize<Regression>::name).substr(8) +
                                         "Gs::read: " + fault);
    return std::make_unique<Regression>(meanOnly != 0, lowValues, step, nbStep);
}

// The two classes instantiated here match the extern declarations in the header; a third needs
// both, and a stored name.
template struct LocalSameSizeRegressionGs<Murvex::LocalSameSizeConstRegression>;
template struct LocalSameSizeRegressionGs<Murvex::LocalSameSizeLinearRegression>;
