#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "regression/BaseRegression.h"
#include "regression/ColumnValuesFit.h"
#include "regression/LocalRegressionCells.h"

namespace Murvex {

/// Base of the regressors on cells of equal particle counts: in every
/// dimension the particle coordinates are cut into a chosen number of meshes
/// holding (nearly) the same number of particles; the cells are the products
/// of these meshes, numbered with dimension 0 fastest (see
/// LocalRegressionCells.h for the cell algebra).
///
/// The regressor is on its mean path (every operation gives the plain mean)
/// when `meanOnly` is set or the numbers of meshes are empty. Otherwise it
/// holds the meshes, the bounds of every cell, the cell of every simulation
/// and, per cell, its simulations in increasing order, all rebuilt from the
/// particles by every `updateSimulations`. The one-dimensional meshes are
/// replaced by new shared arrays at every rebuild, so arrays handed out by
/// `getMesh1D` keep their values.
///
/// Building the cells, the fits and the reconstructions run parallel loops
/// over blocks of simulations; their results do not depend on the number of
/// threads. The constant operations may be called from several threads.
///
/// Operations that need particles (fits, reconstructions) throw
/// std::invalid_argument when the regressor has none; evaluations at points
/// (`getValue`, `getAValue`) need only the meshes, as on a regressor read back
/// from an archive.
class LocalRegression : public BaseRegression, public ColumnValuesFit {
public:
    ~LocalRegression() override {}

    /// Number of one-dimensional meshes held (0 until meshes exist).
    int getDimension() const override { return static_cast<int>(m_mesh1D.size()); }

    // The plain mean on the mean path; otherwise the checks below, then the
    // cell hooks of the derived regressor.
    void updateSimulations(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles) override;
    Eigen::ArrayXd getCoordBasisFunction(const Eigen::ArrayXd& values) const override;
    Eigen::ArrayXXd getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const override;
    Eigen::ArrayXd getAllSimulations(const Eigen::ArrayXd& values) const override;
    Eigen::ArrayXXd getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const override;
    Eigen::ArrayXd reconstruction(const Eigen::ArrayXd& coefficients) const override;
    Eigen::ArrayXXd reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const override;
    double reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const override;
    double getValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const override;
    double getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                     const InterpolatorVector& interpolators) const override;
    Eigen::ArrayXXd reconstructionMultipleRange(const Eigen::ArrayXXd& coefficients, const int& firstSimul,
                                                const int& nbSimul) const override;

    /// Fit of values held one column per function (N rows), read in place
    /// off the mean path (the mean path fits a transposed copy). Throws
    /// std::invalid_argument when the rows are not one per simulation.
    Eigen::ArrayXXd fitColumns(const ColumnValues& values) const override;

    /// Every cell and function is fitted on its own.
    bool fitsColumnsApart() const override { return true; }

    /// Coefficients of one cell fitted on that cell's simulations; `values`
    /// holds one entry per simulation of `getSimulationsOfCell(cell)`, in its order.
    virtual Eigen::ArrayXd getCellCoordBasisFunction(const int& cell, const Eigen::ArrayXd& values) const = 0;

    /// As `getCellCoordBasisFunction` for several functions (one row each).
    virtual Eigen::ArrayXXd getCellCoordBasisFunctionMultiple(const int& cell, const Eigen::ArrayXXd& values) const = 0;

    /// Value of each function (one row of `coefficients` per function) of one cell at a point.
    virtual Eigen::ArrayXd getCellValues(const Eigen::ArrayXd& point, const int& cell,
                                         const Eigen::ArrayXXd& coefficients) const = 0;

    /// A copy of the vector of meshes; the arrays stay shared with the regressor.
    Mesh1DVector getMesh1D() const { return m_mesh1D; }

    /// A copy of the numbers of meshes per dimension.
    Eigen::ArrayXi getNbMesh() const { return m_nbMesh; }

    /// A copy of the cell of every simulation.
    Eigen::ArrayXi getSimToCell() const { return m_simToCell; }

    /// The simulations of one cell in increasing order (the order the one-cell
    /// fits expect), valid until the next rebuild; throws std::out_of_range
    /// for a cell the regressor does not hold.
    CellSimulations getSimulationsOfCell(const int& cell) const;

protected:
    /// Empty regressor: no particles, no mesh.
    LocalRegression();

    /// Numbers of meshes only; no particles until `updateSimulations`.
    /// Throws std::invalid_argument when a number of meshes is below 1.
    explicit LocalRegression(const Eigen::ArrayXi& nbMesh);

    /// Builds the meshes and cells from the particles unless on the mean path.
    /// Throws std::invalid_argument for a number of meshes below 1 or particles
    /// whose number of rows is not the number of meshes.
    LocalRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                    const Eigen::ArrayXi& nbMesh);

    /// Reader form: the stored flag and meshes (shared), no particles.
    /// Throws std::invalid_argument for a null mesh or one with fewer than 2 points.
    LocalRegression(const bool& meanOnly, const Mesh1DVector& mesh1D);

    /// Shares the particles, copies everything else (fresh mesh arrays).
    LocalRegression(const LocalRegression& other);

    // Hooks of the derived regressors, called off the mean path only: the
    // fits and reconstructions once particles are known to exist, the
    // evaluations at points once meshes are.

    /// Class name that prefixes the messages ("In <name>::<method>: ...").
    virtual const char* className() const = 0;

    /// Refreshes what the derived regressor keeps per cell after the cells were rebuilt.
    virtual void updateCellData() = 0;

    /// Per-cell coefficients of every row of the values.
    virtual Eigen::ArrayXXd fitCells(const Eigen::Ref<const Eigen::ArrayXXd>& values) const = 0;

    /// Regressed function at every simulation.
    virtual Eigen::ArrayXd valuesAtSimulations(const Eigen::ArrayXd& coefficients) const = 0;

    /// Regressed functions (one row of coefficients each) at every simulation.
    virtual Eigen::ArrayXXd valuesAtSimulationsMultiple(const Eigen::ArrayXXd& coefficients) const = 0;

    /// As `valuesAtSimulationsMultiple` at the simulations first .. first + nb - 1 only.
    virtual Eigen::ArrayXXd valuesAtSimulationRange(const Eigen::ArrayXXd& coefficients, int first, int nb) const = 0;

    /// Regressed function at one simulation.
    virtual double valueAtSimulation(const int& isim, const Eigen::ArrayXd& coefficients) const = 0;

    /// Regressed function at a point.
    virtual double valueAtPoint(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const = 0;

    /// Regressed function at a point, coefficient k given by `interpolators[k]` at the stock point.
    virtual double valueFromInterpolators(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                                          const InterpolatorVector& interpolators) const = 0;

    /// As `fitCells` for values held one column per function (N x functions);
    /// the same table, functions x coefficients. The default fits a
    /// transposed copy.
    virtual Eigen::ArrayXXd fitCellsColumns(const ColumnValues& values) const;

    /// A vector seen as a one-row array, without a copy.
    static Eigen::Map<const Eigen::ArrayXXd> rowView(const Eigen::ArrayXd& values) {
        return Eigen::Map<const Eigen::ArrayXXd>(values.data(), 1, values.size());
    }

    /// Whether every operation gives the plain mean.
    bool isOnMeanPath() const { return m_meanOnly || m_nbMesh.size() == 0; }

    /// Rebuilds the cells from the current particles (every simulation in
    /// cell 0 on the mean path); `where` names the caller in messages.
    void rebuildCells(const char* where);

    /// Refills the per-cell simulation lists from the cell of every simulation.
    void fillCellLists();

    /// The per-cell simulation lists, valid until the next rebuild (none
    /// when they do not match the cells).
    CellLists cellLists() const {
        if (m_cellStart.size() != static_cast<size_t>(m_nbCell) + 1 ||
            m_simulOfCell.size() != static_cast<size_t>(m_simToCell.size()))
            return CellLists();
        return CellLists{m_cellStart.data(), m_simulOfCell.data()};
    }

    // The checks below name "<className()>::<method>" in their messages.

    /// Throws std::invalid_argument "In <class>::<method>: the regressor has no particles".
    void requireSimulations(const char* method) const;

    /// Throws std::invalid_argument "In <class>::<method>: the regressor has no meshes".
    void requireMeshes(const char* method) const;

    /// Throws std::invalid_argument "In <class>::<method>: the regressor has no cells".
    void requireCells(const char* method) const;

    /// Throws std::invalid_argument when fewer interpolators than coefficients are given.
    void requireInterpolators(const char* method, const InterpolatorVector& interpolators) const;

    /// Coefficients per function: one per function, at least one on the mean path.
    void requireCoefficients(const char* method, Eigen::Index nbCoefficients) const;

    /// A point of the meshes' dimension, on the mean path too (without
    /// numbers of meshes, of the particles' dimension; any point without
    /// particles either).
    void requireCoordinates(const char* method, Eigen::Index nbCoordinates) const;

    /// Particles, and one value per simulation, on the mean path too.
    void requireValues(const char* method, Eigen::Index nbValues) const;

    Eigen::ArrayXi m_nbMesh;   ///< number of meshes per dimension
    int m_nbCell;              ///< product of the numbers of meshes (1 on the mean path)
    CellBounds m_cellBounds;   ///< d x C bounds of every cell
    Mesh1DVector m_mesh1D;     ///< per dimension, n_i + 1 increasing mesh points
    Eigen::ArrayXi m_simToCell; ///< cell of every simulation
    std::vector<int> m_cellStart;   ///< first entry of every cell's simulations in m_simulOfCell, and the end
    std::vector<int> m_simulOfCell; ///< simulations sorted by cell, increasing within a cell
    std::vector<int> m_cellOffsets; ///< per block of simulations and cell, the next place in m_simulOfCell (not copied)

private:
    /// "<className()>::<method>", the caller named in messages.
    std::string qualifiedName(const char* method) const;
};

} // namespace Murvex
