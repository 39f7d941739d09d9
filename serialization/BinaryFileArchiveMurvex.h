#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "grids/SpaceGrid.h"
#include "gs/BinaryFileArchive.h"
#include "regression/BaseRegression.h"
#include "regression/GridAndRegressedValue.h"

/// The binary file archive that Python creates as "BinaryFileArchive": a
/// `gs::BinaryFileArchive` (no annotation, buffers of 1 MiB for the data file
/// and 128 KiB for the catalog file) with typed dumps and reads. Every dump
/// writes one record (I/O prototype "gs::Single") and flushes the archive;
/// steps become categories in decimal ("-3", "0", "12"). Every read takes the
/// first item (lowest id) stored under exactly that name, category and type;
/// none raises std::out_of_range naming the record, the category, the type and
/// the archive ("In gs::AbsReference::id: no record named ...").
/// Names and categories holding a zero byte raise std::invalid_argument
/// before anything is read or written. A file problem leaves the archive
/// closed (`isOpen` false, the reason in `error`); every dump and read on a
/// closed archive raises std::runtime_error with that reason. One thread at a time.
class BinaryFileArchiveMurvex : public gs::BinaryFileArchive {
public:
    /// A null or empty basename (it would name hidden files such as
    /// ".gsbmf") or a null mode raises std::invalid_argument.
    BinaryFileArchiveMurvex(const char* basename, const char* mode);
    /// The same; a basename or mode holding a zero byte raises std::invalid_argument too.
    BinaryFileArchiveMurvex(const std::string& basename, const std::string& mode);

    /// Names of stored grid-and-regressed-value vectors that the ECMAScript
    /// expression matches as a whole, sorted byte-wise, each once.
    std::vector<std::string> getNamesForGridAndRegressedValue(const std::string& pattern);

    /// Stores one `Murvex::GridAndRegressedValue` per array, all on the same
    /// grid and regressor. Each array has one row per simulation of the
    /// regressor and one column per grid point; otherwise, or for a null
    /// grid, regressor or array, std::invalid_argument before anything is written.
    void dumpGridAndRegressedValue(const std::string& name, const int& step,
                                   const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& values,
                                   const std::shared_ptr<Murvex::BaseRegression>& regressor,
                                   const std::shared_ptr<Murvex::SpaceGrid>& grid);

    /// Copies of the stored elements, in order (sharing grid, regressor and
    /// interpolators with each other).
    std::vector<std::shared_ptr<Murvex::GridAndRegressedValue>> readGridAndRegressedValue(const int& step,
                                                                                         const std::string& name);

    void dumpSome2DArray(const std::string& name, const int& step, const Eigen::ArrayXXd& values);

    /// std::invalid_argument, before anything is written, for a null
    /// regressor or one whose class has no serializer.
    void dumpSomeRegressor(const std::string& name, const int& step,
                           const std::shared_ptr<Murvex::BaseRegression>& regressor);

    void dumpSomeStringVector(const std::string& name, const std::string& category,
                              const std::vector<std::string>& values);

    Eigen::ArrayXXd readSome2DArray(const std::string& name, const int& step);
    std::shared_ptr<Murvex::BaseRegression> readSomeRegressor(const std::string& name, const int& step);
    std::vector<std::string> readSomeStringVector(const std::string& name, const std::string& category);

private:
    // Raises for a closed archive, or a name or category holding a zero byte.
    void ensureUsable(const char* method, const std::string& name, const std::string& category) const;
};
