/*
 * Converts a linear spectral interpolator to a single array item and back, with the class id in
 * front when the caller asks for it. read expects that id to be consumed already and passed in.
 */
#include "serialization/LinearInterpolatorSpectralGs.h"

#include "serialization/StoredItemsDetail.h"

const gs::ClassId& LinearInterpolatorSpectralGs::classId() {
    static const gs::ClassId id("Murvex::LinearInterpolatorSpectral", 1);
    return id;
}

bool LinearInterpolatorSpectralGs::write(std::ostream& out, const Murvex::InterpolatorSpectral& interpolator,
                                         bool writeClassId) const {
    const auto& linear = dynamic_cast<const Murvex::LinearInterpolatorSpectral&>(interpolator);
    if (writeClassId && !classId().write(out)) return false;
    Murvex::detail::writeDoubleArrayItem(out, linear.getValues());
    return !out.fail();
}

std::unique_ptr<Murvex::InterpolatorSpectral> LinearInterpolatorSpectralGs::read(const gs::ClassId& id,
                                                                                 std::istream& in) const {
    // Compared first, so a mismatched id is dealt with before the stream advances.
    classId().ensureSameId(id);
    const Eigen::ArrayXd values = Murvex::detail::readDoubleArrayItem(in);
    // Keeps an array from a failed read out of the interpolator.
    Murvex::detail::ensureStreamGood(in);
    return std::make_unique<Murvex::LinearInterpolatorSpectral>(values);
}
