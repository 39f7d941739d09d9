#pragma once

#include <string>
#include <vector>

#include "regression/GridAndRegressedValue.h"

namespace gs {
class BinaryFileArchive;
}

namespace Murvex {
namespace detail {

/// The category text of a step: its decimal form ("0", "12", "-3").
std::string stepCategory(int step);

/// Writes the two records of a backward step, `prefix + "Values"` then
/// `prefix + "Control"`, under the step's category, then flushes the archive.
/// An object without a registered serializer is refused before the first record.
void writeStepRecords(gs::BinaryFileArchive& ar, const std::string& prefix, int step,
                      const std::vector<GridAndRegressedValue>& values,
                      const std::vector<GridAndRegressedValue>& controls);

/// Restores the first record named `name` of the step (lowest item id).
/// None: `std::out_of_range` naming the record, the step's category and the
/// archive ("In gs::AbsReference::id: no record named ...", gs/AbsReference.h).
std::vector<GridAndRegressedValue> readStepRecord(gs::BinaryFileArchive& ar, const std::string& name, int step);

} // namespace detail
} // namespace Murvex
