/*
 * Implements the typed dumps and reads on top of the gs archive. Each dump or read first passes
 * ensureUsable and turns an int step into a category string. Dumps then check their arguments and
 * hand the object to dumpRecord, which writes one record and flushes; reads build a gs::Reference
 * on the same name and category and take item 0. Dump and read therefore have to agree on the
 * object type and the category text, or the record is not found.
 */
#include "serialization/BinaryFileArchiveMurvex.h"

#include <set>
#include <stdexcept>

#include "gs/AbsReference.h"
#include "gs/ArchiveRecord.h"
#include "gs/CatalogEntry.h"
#include "gs/ItemDescriptor.h"
#include "gs/Reference.h"
#include "gs/SearchPattern.h"
#include "serialization/GridAndRegressedValueGs.h"

namespace {

// Used by both the dumps and the reads, so the text made here is the lookup key of stored records.
// Changing the format would make records in existing files unreachable by step.
std::string categoryOfStep(int step) { return std::to_string(step); }

// Called while the arguments of the base constructor are evaluated, so a bad name throws before
// the base class gets to open anything.
const char* checkedBasename(const char* basename) {
    if (basename == nullptr || *basename == '\0')
        throw std::invalid_argument("In BinaryFileArchiveMurvex constructor: the archive name is empty");
    return basename;
}

const char* checkedMode(const char* mode) {
    if (mode == nullptr) throw std::invalid_argument("In BinaryFileArchiveMurvex constructor: the mode is missing");
    return mode;
}

// Needed because a C string ends at the first zero byte: "ab\0cd" would silently become "ab". The
// returned pointer belongs to the text argument and is valid only while that string lives
// unchanged.
const char* checkedText(const std::string& text, const char* what) {
    gs::ensureNoZeroByte(text, "BinaryFileArchiveMurvex constructor", what);
    return text.c_str();
}

// T decides the type the record is stored under, so it has to be the type the matching read gives
// to gs::Reference. The flush after each record pushes it out of the archive's buffers at once, at
// the cost of one flush per dump.
template <class T>
void dumpRecord(gs::AbsArchive& archive, const T& object, const std::string& name, const std::string& category) {
    archive << gs::ArchiveRecord<T>(object, name.c_str(), category.c_str());
    archive.flush();
}

} // namespace

BinaryFileArchiveMurvex::BinaryFileArchiveMurvex(const char* basename, const char* mode)
    : gs::BinaryFileArchive(checkedBasename(basename), checkedMode(mode), nullptr, 1048576, 131072) {}

// Delegates to the pointer constructor, so both checks apply: an empty string passes checkedText
// and is then refused by checkedBasename.
BinaryFileArchiveMurvex::BinaryFileArchiveMurvex(const std::string& basename, const std::string& mode)
    : BinaryFileArchiveMurvex(checkedText(basename, "archive name"), checkedText(mode, "mode")) {}

// The open check comes first, so a closed archive reports its own error even when the name is bad
// too. The method argument only serves to build the message prefix.
void BinaryFileArchiveMurvex::ensureUsable(const char* method, const std::string& name,
                                           const std::string& category) const {
    const std::string where = std::string("BinaryFileArchiveMurvex::") + method;
    if (!isOpen()) throw std::runtime_error("In " + where + ": the archive is not open: " + error());
    gs::ensureNoZeroByte(name, where, "name");
    gs::ensureNoZeroByte(category, where, "category");
}

std::vector<std::string> BinaryFileArchiveMurvex::getNamesForGridAndRegressedValue(const std::string& pattern) {
    ensureUsable("getNamesForGridAndRegressedValue", "", "");
    // Restricts the search to records of this vector type. The category pattern matches every
    // step, because the search is by name alone.
    gs::AbsReference reference(*this, gs::classIdOf<std::vector<Murvex::GridAndRegressedValue>>(), "gs::Single",
                               gs::SearchPattern(pattern, true), gs::SearchPattern(".*", true));
    // A name dumped at steps 0, 1 and 2 has three catalog entries but enters the set once; the set
    // also gives the sorted order of the result.
    std::set<std::string> names;
    const unsigned long long nbItems = reference.size();
    for (unsigned long long i = 0; i < nbItems; ++i)
        names.insert(reference.catalogEntryAt(static_cast<unsigned>(i))->name());
    return std::vector<std::string>(names.begin(), names.end());
}

void BinaryFileArchiveMurvex::dumpGridAndRegressedValue(const std::string& name, const int& step,
                                                        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& values,
                                                        const std::shared_ptr<Murvex::BaseRegression>& regressor,
                                                        const std::shared_ptr<Murvex::SpaceGrid>& grid) {
    // The category is built from an int and cannot hold a zero byte, so only the name is passed
    // for checking.
    ensureUsable("dumpGridAndRegressedValue", name, "");
    const char* where = "In BinaryFileArchiveMurvex::dumpGridAndRegressedValue: ";
    if (!regressor) throw std::invalid_argument(std::string(where) + "the regressor is null");
    if (!grid) throw std::invalid_argument(std::string(where) + "the grid is null");
    // Both pointers are dereferenced from here on, so the null checks above have to stay ahead of
    // these lines.
    const Eigen::Index nbSimul = regressor->getNbSimul();
    const Eigen::Index nbPoints = static_cast<Eigen::Index>(grid->getNbPoints());
    // Every array is checked before the first element is built. With 1000 simulations and 50 grid
    // points, an array of 1000 x 50 passes and its transpose, 50 x 1000, is refused. An empty
    // vector passes with nothing to compare.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i]) throw std::invalid_argument(std::string(where) + "array " + std::to_string(i) + " is null");
        if (values[i]->rows() != nbSimul || values[i]->cols() != nbPoints)
            throw std::invalid_argument(std::string(where) + "array " + std::to_string(i) + " is " +
                                        std::to_string(values[i]->rows()) + " x " + std::to_string(values[i]->cols()) +
                                        ", expected " + std::to_string(nbSimul) + " simulations x " +
                                        std::to_string(nbPoints) + " grid points");
    }
    std::vector<Murvex::GridAndRegressedValue> elements;
    elements.reserve(values.size());
    for (const auto& array : values) elements.emplace_back(grid, regressor, *array);
    // Runs on the finished elements but ahead of dumpRecord, so an exception here leaves the
    // archive without a partial record.
    Murvex::ensureStorable(elements);
    dumpRecord(*this, elements, name, categoryOfStep(step));
}

std::vector<std::shared_ptr<Murvex::GridAndRegressedValue>>
BinaryFileArchiveMurvex::readGridAndRegressedValue(const int& step, const std::string& name) {
    ensureUsable("readGridAndRegressedValue", name, "");
    // Kept in a named variable because the reference below is given a pointer into it; a temporary
    // would be gone after that statement.
    const std::string category = categoryOfStep(step);
    gs::Reference<std::vector<Murvex::GridAndRegressedValue>> reference(*this, name.c_str(), category.c_str());
    std::vector<Murvex::GridAndRegressedValue> elements;
    reference.restore(0, &elements);
    std::vector<std::shared_ptr<Murvex::GridAndRegressedValue>> result;
    result.reserve(elements.size());
    // Each element is copied into its own shared object, since the local vector is destroyed on
    // return.
    for (const auto& element : elements) result.push_back(std::make_shared<Murvex::GridAndRegressedValue>(element));
    return result;
}

void BinaryFileArchiveMurvex::dumpSome2DArray(const std::string& name, const int& step, const Eigen::ArrayXXd& values) {
    // The array is stored with whatever shape it has; unlike dumpGridAndRegressedValue, there is
    // no grid or regressor to compare it with.
    ensureUsable("dumpSome2DArray", name, "");
    dumpRecord(*this, values, name, categoryOfStep(step));
}

void BinaryFileArchiveMurvex::dumpSomeRegressor(const std::string& name, const int& step,
                                                const std::shared_ptr<Murvex::BaseRegression>& regressor) {
    ensureUsable("dumpSomeRegressor", name, "");
    if (!regressor)
        throw std::invalid_argument("In BinaryFileArchiveMurvex::dumpSomeRegressor: the regressor is null");
    // Asked before the record is built, so that a class without a serializer is refused while the
    // archive is still untouched.
    SerializationFactoryForBaseRegression::instance().ensureRegistered(*regressor);
    // Stored under the base type, whatever the concrete class, because readSomeRegressor looks for
    // a BaseRegression record.
    dumpRecord<Murvex::BaseRegression>(*this, *regressor, name, categoryOfStep(step));
}

void BinaryFileArchiveMurvex::dumpSomeStringVector(const std::string& name, const std::string& category,
                                                   const std::vector<std::string>& values) {
    // Here the category is free text from the caller rather than a step, so it is checked along
    // with the name.
    ensureUsable("dumpSomeStringVector", name, category);
    dumpRecord(*this, values, name, category);
}

Eigen::ArrayXXd BinaryFileArchiveMurvex::readSome2DArray(const std::string& name, const int& step) {
    ensureUsable("readSome2DArray", name, "");
    const std::string category = categoryOfStep(step);
    gs::Reference<Eigen::ArrayXXd> reference(*this, name.c_str(), category.c_str());
    Eigen::ArrayXXd values;
    reference.restore(0, &values);
    return values;
}

std::shared_ptr<Murvex::BaseRegression> BinaryFileArchiveMurvex::readSomeRegressor(const std::string& name,
                                                                                   const int& step) {
    ensureUsable("readSomeRegressor", name, "");
    const std::string category = categoryOfStep(step);
    gs::Reference<Murvex::BaseRegression> reference(*this, name.c_str(), category.c_str());
    // Uses get instead of restore: the concrete class is known only from the stored record, so the
    // caller has no object to fill beforehand. The shared pointer takes ownership of the result.
    return std::shared_ptr<Murvex::BaseRegression>(reference.get(0));
}

std::vector<std::string> BinaryFileArchiveMurvex::readSomeStringVector(const std::string& name,
                                                                       const std::string& category) {
    ensureUsable("readSomeStringVector", name, category);
    gs::Reference<std::vector<std::string>> reference(*this, name.c_str(), category.c_str());
    std::vector<std::string> values;
    reference.restore(0, &values);
    return values;
}
