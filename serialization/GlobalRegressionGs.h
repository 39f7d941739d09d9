#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "regression/BaseRegression.h"
#include "regression/GlobalRegression.h"
#include "regression/MultiVariateBasis.h"
#include "regression/Polynomials.h"
#include "serialization/DefaultReaderWriter.h"

/// Stores a `Murvex::GlobalRegression<Family>` (Family = `Murvex::Hermite`,
/// `Murvex::Canonical` or `Murvex::Tchebychev`) as its `meanOnly` flag (a bool
/// item) and its basis (a basis item); particles are not stored. Ids
/// "Murvex::GlobalRegression< Murvex::Hermite>(1)" and likewise for the
/// other families (one blank after "<").
///
/// Basis item: "Murvex::MultiVariateBasis(1)" (the same name for every
/// family; only the name is compared on reading), then dimension and number
/// of functions (int items), the exponents (column-major int matrix item),
/// the sparse exponents (sparse int matrix item), the flag (bool item),
/// centre and scale (double-array items). Reading refuses a basis whose sizes
/// disagree, whose exponents are negative or whose sparse entries lie outside
/// the table (gs::IOInvalidData).
template <class Family>
struct GlobalRegressionGs : public gs::AbsReaderWriter<Murvex::BaseRegression> {
    using WrappedType = Murvex::GlobalRegression<Family>;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::BaseRegression& regressor, bool writeClassId) const override;
    std::unique_ptr<Murvex::BaseRegression> read(const gs::ClassId& id, std::istream& in) const override;
};

namespace Murvex {
namespace detail {

/// Class id of the stored basis, "Murvex::MultiVariateBasis(1)".
const gs::ClassId& multiVariateBasisClassId();

/// Writes the basis item (with its class id when asked).
template <class Family>
bool writeBasisItem(std::ostream& out, const MultiVariateBasis<Family>& basis, bool writeClassId);

/// Reads a basis item with its class id from the stream.
template <class Family>
std::unique_ptr<MultiVariateBasis<Family>> readBasisItem(std::istream& in);

} // namespace detail
} // namespace Murvex

extern template struct GlobalRegressionGs<Murvex::Hermite>;
extern template struct GlobalRegressionGs<Murvex::Canonical>;
extern template struct GlobalRegressionGs<Murvex::Tchebychev>;
