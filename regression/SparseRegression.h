#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Dense>

#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "regression/BaseRegression.h"
#include "regression/SparseBasisDescentDetail.h"
#include "regression/SparseRegressionBasisDetail.h"

namespace Murvex {

/// Least-squares regression on the hierarchical basis of a sparse grid without
/// boundary points laid over the unit cube. Each particle coordinate is first
/// mapped onto [0, 1], through a mesh of equal particle counts (the default)
/// or through the range of the particles (rescale flag); coefficient i belongs
/// to grid point number i, so every coefficient vector has
/// `getNumberOfFunction()` (the grid's number of points) entries.
///
/// Particles are dimension x nbSimul, column-major, shared, with one row per
/// entry of the weight. The meshes and the unit particles are computed in
/// parallel, with the same bits on any thread count (an update of the same
/// size writes over the unit particles). The normal matrix is assembled
/// (OpenMP, per-thread matrices summed in thread order) and factorised once
/// per set of particles;
/// a pivot at or below 1e-9 (duplicated particles, a constant coordinate)
/// switches to the minimum-norm solution of the reduced system. Assembly costs
/// T x n^2 doubles for T threads and n points; past kMaxAssemblyBytes fewer
/// threads assemble.
///
/// The grid is shared by copies and never changed. The constant operations
/// may run concurrently. Bad input raises std::invalid_argument (std::out_of_range
/// for a simulation index): particles of another dimension or without
/// simulations, values or coefficients of the wrong size, coordinates of
/// another dimension, too few interpolators, a fit before any particles.
class SparseRegression : public BaseRegression {
public:
    using BasisTable = detail::BasisTable;

    /// Bytes the per-thread normal matrices may take together before fewer threads assemble them.
    static constexpr double kMaxAssemblyBytes = 256. * 1024. * 1024.;

    /// Empty regressor: an empty grid, no particles, `meanOnly` false.
    SparseRegression();

    /// No particles; the grid (levelMax, weight, degree) on the unit cube; one
    /// empty mesh per weight entry. The grid refuses a level below 1; a degree
    /// other than 1, 2 or 3 prints "degree not provided " and throws
    /// std::invalid_argument with that text.
    SparseRegression(const int& levelMax, const Eigen::ArrayXd& weight, const int& degree, const bool& rescale);

    /// As above with equal-count meshes, then, unless `meanOnly`, the fit's
    /// matrices from the particles (`buildRegressionMatrix`).
    SparseRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles, const int& levelMax,
                     const Eigen::ArrayXd& weight, const int& degree);

    /// Reader form: shares the grid, copies the meshes and builds the basis
    /// table; it evaluates at once (`getValue`, `getAValue`) and fits after
    /// `updateSimulations`. A null grid, a mesh count other than the grid's
    /// dimension, or, unless `meanOnly`, a mesh of fewer than 2 finite
    /// non-decreasing breakpoints throws std::invalid_argument.
    SparseRegression(const bool& meanOnly, const std::shared_ptr<SparseSpaceGridNoBound>& grid,
                     const std::vector<std::vector<double>>& meshes);

    /// Copies everything but the particles and the grid, which are shared.
    SparseRegression(const SparseRegression& other);

    int getNumberOfFunction() const override;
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
                     const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators) const override;
    std::shared_ptr<BaseRegression> clone() const override;

    /// The one-dimensional functions of every level up to max over i of
    /// floor(levelMax / weight_i), and at least up to the highest level of the
    /// grid's data set, for the given degree.
    BasisTable buildSparseBasisFunctions(const int& levelMax, const Eigen::ArrayXd& weight, const int& degree) const;

    /// Basis table, meshes, unit particles, normal matrix and its
    /// factorisation from the current particles.
    void buildRegressionMatrix(const int& levelMax, const Eigen::ArrayXd& weight, const int& degree);

    std::shared_ptr<SparseSpaceGridNoBound> getGrid() const { return m_grid; }
    const std::vector<std::vector<double>>& getMeshes() const { return m_meshes; }
    const Eigen::ArrayXXd& getUnitParticles() const { return m_unitParticles; }
    bool getReduced() const { return m_reduced; }
    bool getRescale() const { return m_rescale; }

    /// Maps a point of the particle space onto the unit cube with the meshes
    /// (coordinates below the first breakpoint give 0, above the last 1).
    Eigen::ArrayXd toUnitCube(const Eigen::ArrayXd& coordinates) const;

private:
    /// The mean path: meanOnly, or a grid of maximum level 0.
    bool onMeanPath() const;
    void checkParticles(const char* method) const;
    // The size checks hold on the mean path too.
    /// A fit off the mean path, and one value per simulation.
    void checkValues(Eigen::Index nbValues, const char* method) const;
    void checkCoefficients(Eigen::Index nbCoefficients, const char* method) const;
    /// One coordinate per dimension.
    void checkCoordinates(Eigen::Index nbCoordinates, const char* method) const;
    /// Throws unless every dimension has its mesh (particles were given).
    void checkMeshes(const char* method) const;
    /// Throws unless a fit was made from particles (the factorisation exists).
    void requireFit(const char* method) const;

    void buildMeshes(const int& levelMax, const Eigen::ArrayXd& weight);
    void assembleAndFactorise();
    /// Second members, one row per row of values (F x n).
    Eigen::MatrixXd secondMembers(const Eigen::ArrayXXd& values) const;
    /// Coefficients of the second members, one row per row.
    Eigen::ArrayXXd solve(const Eigen::MatrixXd& secondMembers) const;
    /// Regressed functions of the coefficient rows at every particle (F x N).
    Eigen::ArrayXXd reconstructAll(const Eigen::ArrayXXd& coefficients) const;
    /// Sum of the coefficients times the basis values at a unit point.
    double valueAtUnitPoint(const double* unitPoint, const Eigen::ArrayXd& coefficients) const;

    std::shared_ptr<SparseSpaceGridNoBound> m_grid;
    Eigen::ArrayXXd m_unitParticles;          ///< d x N, in [0, 1]
    std::vector<std::vector<double>> m_meshes; ///< d non-decreasing breakpoint vectors
    BasisTable m_basis;
    std::shared_ptr<const detail::SparseActiveBasis> m_active; ///< null where the grid needs the descent
    // Computed on an empty matrix so that its status is set before any copy reads it.
    Eigen::LLT<Eigen::MatrixXd> m_factorisation{Eigen::MatrixXd(0, 0)};
    Eigen::MatrixXd m_reducedRows; ///< r x n, only when m_reduced
    bool m_reduced = false;
    bool m_rescale = false;
    bool m_fitted = false; ///< the factorisation belongs to the current particles
};

} // namespace Murvex
