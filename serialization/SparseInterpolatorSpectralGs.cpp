/*
 * Saves a sparse spectral interpolator as a single array of surpluses, and rebuilds one from that
 * array alone after checking the id and the stream.
 */
#include "serialization/SparseInterpolatorSpectralGs.h"

#include "serialization/StoredItemsDetail.h"

const gs::ClassId& SparseInterpolatorSpectralGs::classId() {
    static const gs::ClassId id("Murvex::SparseInterpolatorSpectral", 1);
    return id;
}

bool SparseInterpolatorSpectralGs::write(std::ostream& out, const Murvex::InterpolatorSpectral& interpolator,
                                         bool writeClassId) const {
    // The reference cast throws std::bad_cast for another interpolator class, before a byte
    // reaches the stream.
    const auto& sparse = dynamic_cast<const Murvex::SparseInterpolatorSpectral&>(interpolator);
    if (writeClassId && !classId().write(out)) return false;
    Murvex::detail::writeDoubleArrayItem(out, sparse.getSurplus());
    return !out.fail();
}

std::unique_ptr<Murvex::InterpolatorSpectral> SparseInterpolatorSpectralGs::read(const gs::ClassId& id,
                                                                                 std::istream& in) const {
    classId().ensureSameId(id);
    const Eigen::ArrayXd surplus = Murvex::detail::readDoubleArrayItem(in);
    // Comes before construction, so a failed stream ends in an exception and not in an
    // interpolator.
    Murvex::detail::ensureStreamGood(in);
    return std::make_unique<Murvex::SparseInterpolatorSpectral>(surplus);
}
