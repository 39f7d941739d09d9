/*
 * Converts a Legendre spectral interpolator to a run of archive items and back. write and read are
 * mirror images: read must take the coefficients, modes, minima and maxima in the order write puts
 * them, so a change to one needs the same change in the other. The rebuilt object passes through
 * its constructor, which judges the arrays together.
 */
#include "serialization/LegendreInterpolatorSpectralGs.h"

#include <stdexcept>
#include <string>

#include "gs/GenericIO.h"
#include "serialization/StoredItemsDetail.h"

const gs::ClassId& LegendreInterpolatorSpectralGs::classId() {
    static const gs::ClassId id("Murvex::LegendreInterpolatorSpectral", 1);
    return id;
}

bool LegendreInterpolatorSpectralGs::write(std::ostream& out, const Murvex::InterpolatorSpectral& interpolator,
                                           bool writeClassId) const {
    // A reference cast throws std::bad_cast for another class, here before anything is written.
    const auto& legendre = dynamic_cast<const Murvex::LegendreInterpolatorSpectral&>(interpolator);
    if (writeClassId && !classId().write(out)) return false;
    gs::write_item(out, legendre.getCoefficients(), true);
    Murvex::detail::writeIntMatrixItem(out, legendre.getModes());
    Murvex::detail::writeDoubleArrayItem(out, legendre.getMinima());
    Murvex::detail::writeDoubleArrayItem(out, legendre.getMaxima());
    return !out.fail();
}

std::unique_ptr<Murvex::InterpolatorSpectral> LegendreInterpolatorSpectralGs::read(const gs::ClassId& id,
                                                                                   std::istream& in) const {
    classId().ensureSameId(id);
    const Eigen::ArrayXXd coefficients = *gs::read_item<Eigen::ArrayXXd>(in, true);
    const Eigen::ArrayXXi modes = Murvex::detail::readIntMatrixItem(in);
    const Eigen::ArrayXd minima = Murvex::detail::readDoubleArrayItem(in);
    const Eigen::ArrayXd maxima = Murvex::detail::readDoubleArrayItem(in);
    // Checked before construction, so that a failed stream is reported as such and not as a shape
    // error.
    Murvex::detail::ensureStreamGood(in);
    try {
        return std::make_unique<Murvex::LegendreInterpolatorSpectral>(coefficients, modes, minima, maxima);
    } catch (const std::invalid_argument& error) {
        // The constructor's std::invalid_argument here comes from stored data, so it is rethrown
        // as an archive error with its text kept.
        Murvex::detail::throwInvalidData(std::string("In LegendreInterpolatorSpectralGs::read: ") + error.what());
    }
}
