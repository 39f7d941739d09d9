#include <memory>
#include <stdexcept>
#include <string>

#include <boost/python.hpp>

#include "grids/RegularSpaceGrid.h"
#include "python/common/ArgumentChecks.h"
#include "python/MurvexGrids/Exports.h"
#include "python/MurvexGrids/GeneralSpaceGridWrap.h"
#include "python/MurvexGrids/SpaceGridWrap.h"
#include "python/common/PythonWrap.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

// Qualified names of the bound operations, per Python class, for messages.
template <typename Grid>
struct GridNames;

#define MURVEX_GRID_NAMES(Grid, Name)                                           \
    template <>                                                                 \
    struct GridNames<Grid> {                                                    \
        static constexpr const char* getGridIteratorInc = Name "::getGridIteratorInc"; \
        static constexpr const char* createInterpolator = Name "::createInterpolator"; \
        static constexpr const char* isStrictlyInside = Name "::isStrictlyInside";     \
        static constexpr const char* isInside = Name "::isInside";                     \
        static constexpr const char* lowerPositionCoord = Name "::lowerPositionCoord"; \
        static constexpr const char* upperPositionCoord = Name "::upperPositionCoord"; \
        static constexpr const char* getMeshSize = Name "::getMeshSize";               \
    };

MURVEX_GRID_NAMES(SpaceGrid, "SpaceGrid")
MURVEX_GRID_NAMES(RegularSpaceGrid, "RegularSpaceGrid")
MURVEX_GRID_NAMES(GeneralSpaceGridWrap, "GeneralSpaceGrid")

#undef MURVEX_GRID_NAMES

/// The eight operations every grid class answers (virtual calls).
template <typename Grid, typename Class>
void defSpaceGridOperations(Class& grid) {
    using Names = GridNames<Grid>;
    grid.def("getNbPoints", +[](const Grid& self) { return self.getNbPoints(); })
        .def("getGridIterator", +[](const Grid& self) { return self.getGridIterator(); })
        .def("getGridIteratorInc", +[](const Grid& self, const int& jump) {
            requireNonNegativeJump(jump, Names::getGridIteratorInc);
            return self.getGridIteratorInc(jump);
        })
        .def("createInterpolator", +[](const Grid& self, const Eigen::ArrayXd& point) {
            requireNonEmptyGrid(self, Names::createInterpolator);
            requirePointOfGrid(self, point, Names::createInterpolator);
            return self.createInterpolator(point);
        })
        .def("isStrictlyInside", +[](const Grid& self, const Eigen::ArrayXd& point) {
            requirePointOfGrid(self, point, Names::isStrictlyInside);
            return self.isStrictlyInside(point);
        })
        .def("isInside", +[](const Grid& self, const Eigen::ArrayXd& point) {
            requirePointOfGrid(self, point, Names::isInside);
            return self.isInside(point);
        })
        .def("getDimension", +[](const Grid& self) { return self.getDimension(); })
        .def("getExtremeValues", +[](const Grid& self) { return self.getExtremeValues(); });
}

/// The full-grid operations of the regular and general grids.
template <typename Grid, typename Class>
void defFullGridOperations(Class& grid) {
    using Names = GridNames<Grid>;
    grid.def("lowerPositionCoord", +[](const Grid& self, const Eigen::ArrayXd& point) {
            requireNonEmptyGrid(self, Names::lowerPositionCoord);
            requirePointOfGrid(self, point, Names::lowerPositionCoord);
            return self.lowerPositionCoord(point);
        })
        .def("upperPositionCoord", +[](const Grid& self, const Eigen::ArrayXd& point) {
            requireNonEmptyGrid(self, Names::upperPositionCoord);
            requirePointOfGrid(self, point, Names::upperPositionCoord);
            return self.upperPositionCoord(point);
        })
        .def("getMeshSize", +[](const Grid& self, const Eigen::ArrayXi& cell) {
            requireMeshOfGrid(self, cell, Names::getMeshSize);
            return self.getMeshSize(cell);
        })
        .def("getDimensions", +[](const Grid& self) { return Eigen::ArrayXi(self.getDimensions()); });
}

std::shared_ptr<RegularSpaceGrid> makeRegularSpaceGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                                       const Eigen::ArrayXi& nbStep) {
    if (lowValues.size() != step.size() || lowValues.size() != nbStep.size()) {
        throw std::invalid_argument("In RegularSpaceGrid::RegularSpaceGrid: " + std::to_string(lowValues.size()) +
                                    " lower bounds, " + std::to_string(step.size()) + " steps and " +
                                    std::to_string(nbStep.size()) + " numbers of steps, expected one per dimension");
    }
    for (Eigen::Index id = 0; id < nbStep.size(); ++id) {
        if (nbStep(id) < 0) {
            throw std::invalid_argument("In RegularSpaceGrid::RegularSpaceGrid: number of steps " +
                                        std::to_string(nbStep(id)) + " in dimension " + std::to_string(id) +
                                        ", it must not be negative");
        }
    }
    return std::make_shared<RegularSpaceGrid>(lowValues, step, nbStep);
}

} // namespace

void exportSpaceGrids() {
    bp::class_<SpaceGridWrap, std::shared_ptr<SpaceGridWrap>, boost::noncopyable> spaceGrid(
        "SpaceGrid", "A grid; a Python subclass writes every method.", bp::init<>());
    defSpaceGridOperations<SpaceGrid>(spaceGrid);

    bp::class_<RegularSpaceGrid, std::shared_ptr<RegularSpaceGrid>, bp::bases<SpaceGrid>> regular(
        "RegularSpaceGrid", "Regular tensor grid: RegularSpaceGrid(lower bounds, steps, numbers of steps).",
        bp::no_init);
    regular.def("__init__", bp::make_constructor(&makeRegularSpaceGrid));
    defFullGridOperations<RegularSpaceGrid>(regular);

    // Without the SpaceGrid base: not accepted where a SpaceGrid is expected.
    bp::class_<GeneralSpaceGridWrap, std::shared_ptr<GeneralSpaceGridWrap>> general(
        "GeneralSpaceGrid", "Tensor grid of explicit meshes: GeneralSpaceGrid([mesh of each dimension]).",
        bp::init<const bp::list&>());
    defSpaceGridOperations<GeneralSpaceGridWrap>(general);
    defFullGridOperations<GeneralSpaceGridWrap>(general);
    // In place, so it has no Python form: every call is an argument mismatch.
    general.def("truncatePoint",
                static_cast<void (GeneralSpaceGridWrap::*)(Eigen::ArrayXd&) const>(&GeneralSpaceGridWrap::truncatePoint));

    registerSharedBaseToPython<SpaceGrid>();
}

} // namespace python
} // namespace Murvex
