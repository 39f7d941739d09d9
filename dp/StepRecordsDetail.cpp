/*
 * Stores and reloads the regressed values of a step as archive records found by name and category.
 * Writer and reader both build the category with stepCategory, so a change there makes records
 * already written unfindable.
 */
#include "dp/StepRecordsDetail.h"

#include "gs/ArchiveRecord.h"
#include "gs/BinaryFileArchive.h"
#include "gs/ItemDescriptor.h"
#include "gs/Reference.h"
#include "serialization/GridAndRegressedValueGs.h"

namespace Murvex {
namespace detail {

using StoredValues = std::vector<GridAndRegressedValue>;

std::string stepCategory(int step) { return std::to_string(step); }

void writeStepRecords(gs::BinaryFileArchive& ar, const std::string& prefix, int step, const StoredValues& values,
                      const StoredValues& controls) {
    // Both records or none: an object without serializer is refused up front.
    gs::ensureNoZeroByte(prefix, "TransitionStepRegressionDP::dumpContinuationValues", "prefix");
    ensureStorable(values);
    ensureStorable(controls);
    const std::string category = stepCategory(step);
    // Prefix "Cont" at step 12 gives "ContValues" and "ContControl", both under category "12".
    const std::string valuesName = prefix + "Values";
    ar << gs::ArchiveRecord<StoredValues>(values, valuesName.c_str(), category.c_str());
    const std::string controlName = prefix + "Control";
    ar << gs::ArchiveRecord<StoredValues>(controls, controlName.c_str(), category.c_str());
    ar.flush();
}

StoredValues readStepRecord(gs::BinaryFileArchive& ar, const std::string& name, int step) {
    // The name goes on as a C string, which would end at a zero byte and select another record.
    gs::ensureNoZeroByte(name, "readStepRecord", "record name");
    const std::string category = stepCategory(step);
    gs::Reference<StoredValues> reference(ar, name.c_str(), category.c_str());
    StoredValues result;
    // Index 0 is the first match, so a step dumped twice under one name reads back its earlier
    // record.
    reference.restore(0, &result);
    return result;
}

} // namespace detail
} // namespace Murvex
