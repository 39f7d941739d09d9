#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "regression/BaseRegression.h"
#include "regression/kernel/GridKernelSetUp.h"

namespace Murvex {

/// Local linear kernel regression (Epanechnikov weights, adaptive half-widths)
/// evaluated on a grid over the particles' principal axes. The particle
/// coordinates are centred and scaled one by one, rotated onto the right
/// singular vectors of the normalised particle matrix, and the leading d axes
/// (1 <= d <= 6 for the queries) carry a tensor grid whose points are
/// particles at evenly spaced ranks; the fit at every grid point comes from
/// the fast kernel summation (GridKernelSummation.h) and is carried to the
/// particles or to any point by a corner-weighted average (GridKernelQueries.h).
///
/// Particles are dimension x nbSimul, column-major, shared with the caller.
/// `bandwidthProportion` is the share of the particles a kernel window holds;
/// `gridCoefficient` the number of grid points per simulation. Coefficients:
/// the grid values, then the mean and the deviation of the values (the grid
/// size plus 2); a single one, the mean, when `meanOnly` is set.
///
/// Per-axis arrays are held by shared pointers: a copy shares them, and a new
/// set-up replaces the pointers without writing into shared arrays. A
/// regressor restored from its stored parts (mean, deviation, rotation,
/// meshes) answers `getValue` and `getAValue` only. Everything runs on the
/// calling thread; the constant operations may run concurrently.
///
/// Failures: particles with a non-finite coordinate, a grid too large for int
/// coefficient indices, values, coefficients, coordinates or interpolators of
/// the wrong size raise std::invalid_argument (std::out_of_range for a
/// simulation index), with `meanOnly` set as without it; operations that
/// need particles raise std::invalid_argument when there are none. The constructors and
/// `updateSimulations` refuse a bandwidth proportion not above 0, a grid
/// coefficient below 0 or NaN, and a set-up that would keep no axis or more
/// than 6 (a refused update leaves the regressor without particles);
/// `getValue` and `getAValue` refuse a regressor without kernel grid.
class LocalGridKernelRegression : public BaseRegression {
public:
    /// Empty regressor: no particles, both parameters 0.
    LocalGridKernelRegression();

    /// No particles until `updateSimulations`; the two parameters stored.
    LocalGridKernelRegression(const double& bandwidthProportion, const double& gridCoefficient);

    /// Shares the particles and, unless `meanOnly`, sets up the kernel grid.
    LocalGridKernelRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                              const double& bandwidthProportion, const double& gridCoefficient);

    /// Reader form: the flag, the normalisation, the rotation and the meshes
    /// (shared); no particles, both parameters 0. Unless `meanOnly`, throws
    /// std::invalid_argument when `storedPartsProblem` finds one.
    LocalGridKernelRegression(const bool& meanOnly, const Eigen::ArrayXd& mean, const Eigen::ArrayXd& deviation,
                              const Eigen::MatrixXd& rotation, const KernelArrayVector& mesh);

    /// Duplicates the arrays, shares the per-axis arrays and the particles.
    LocalGridKernelRegression(const LocalGridKernelRegression& other) = default;

    ~LocalGridKernelRegression() override {}

    /// 1 when `meanOnly`; otherwise the number of kernel-grid points plus 2
    /// (2 before any grid exists).
    int getNumberOfFunction() const override;

    /// Stores the flag and the particles; unless `meanOnly`, sets up a new grid
    /// (with `meanOnly` every other member keeps what it held).
    void updateSimulations(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles) override;

    /// Normalisation, principal axes, grid sizes, sorted axes, grid, windows
    /// and cells from the transposed particles. No particle leaves no grid.
    void preprocessParticles();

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

    /// `getValue` with coefficient k given by coefficient(context, k), asked
    /// for the few coefficients the point needs only (one when `meanOnly`):
    /// the same value as `getValue` with those coefficients, without
    /// allocation for points of up to kValueOnStackDimensions coordinates.
    /// Refuses points of the wrong size as `getValue` does.
    using CoefficientOf = double (*)(const void* context, Eigen::Index k);
    static constexpr int kValueOnStackDimensions = 16;
    double getValueOf(const Eigen::ArrayXd& coordinates, CoefficientOf coefficient, const void* context) const;

    /// What makes stored parts unusable by the point queries, empty when
    /// nothing does: mean and deviation of different lengths D, a rotation
    /// without D columns or with more than D rows, more meshes than rotated
    /// axes, a null mesh or one of fewer than 2 points, a grid whose
    /// coefficient count exceeds the int range.
    static std::string storedPartsProblem(const Eigen::ArrayXd& mean, const Eigen::ArrayXd& deviation,
                                          const Eigen::MatrixXd& rotation, const KernelArrayVector& mesh);

    /// Copies of the stored parts.
    Eigen::ArrayXd getMean() const { return m_mean; }
    Eigen::ArrayXd getStd() const { return m_std; }
    Eigen::MatrixXd getRotation() const { return m_rotation; }
    KernelArrayVector getMesh() const { return m_mesh; }

private:
    friend struct LocalGridKernelRegressionTestAccess; // the tests check the set-up through it

    // Read-only views of the set-up.
    const Eigen::ArrayXXd& getRotatedParticles() const { return m_rotatedParticles; }
    const Eigen::ArrayXXi& getSortedIndices() const { return m_sortedIndices; }
    const KernelArrayVector& getBandwidth() const { return m_bandwidth; }
    const KernelArrayVector& getCellBounds() const { return m_cellBounds; }
    const KernelIntArrayVector& getWindowStart() const { return m_windowStart; }
    const KernelIntArrayVector& getWindowEnd() const { return m_windowEnd; }
    const Eigen::ArrayXXi& getCellOfParticles() const { return m_cellOfParticles; }
    double getBandwidthProportion() const { return m_bandwidthProportion; }
    double getGridCoefficient() const { return m_gridCoefficient; }

    /// Transposes the particles and sizes the per-particle members.
    void takeParticles();

    /// Number of kernel-grid points (0 without a grid).
    long long nbGridPoints() const;

    // The size checks hold on the mean path too.
    /// Particles, and one value per simulation.
    void requireFittable(Eigen::Index nbValues, const char* method) const;
    void requireCoefficients(Eigen::Index nbCoefficients, const char* method) const;
    /// One coordinate per dimension, then (off the mean path) a kernel grid.
    void requireCoordinates(Eigen::Index nbCoordinates, const char* method) const;

    /// The first d coordinates of a point of the particle space after normalisation and rotation.
    Eigen::ArrayXd rotatedPoint(const Eigen::ArrayXd& coordinates) const;

    Eigen::ArrayXXd m_rotatedParticles;  ///< N x d (N x D before the set-up)
    Eigen::ArrayXXi m_sortedIndices;     ///< N x D, column k: simulations by rank on axis k
    KernelArrayVector m_mesh;            ///< per kept axis, its grid coordinates
    KernelArrayVector m_bandwidth;       ///< per kept axis, the half-width at each grid point
    KernelArrayVector m_cellBounds;      ///< per kept axis, its c + 1 cell bounds
    KernelIntArrayVector m_windowStart;  ///< per kept axis, first cell of each window
    KernelIntArrayVector m_windowEnd;    ///< per kept axis, one past the last cell of each window
    Eigen::ArrayXXi m_cellOfParticles;   ///< N x D, cell of each simulation on each kept axis
    Eigen::ArrayXd m_mean;               ///< centre of each particle coordinate
    Eigen::ArrayXd m_std;                ///< scale of each particle coordinate
    Eigen::MatrixXd m_rotation;          ///< principal axes, one per row
    /// Per-cell sums of the matrix monomials, which every fit needs and which
    /// depend on the particles alone; shared by copies, never modified.
    std::shared_ptr<const std::vector<double>> m_matrixCellSums;
    double m_bandwidthProportion;
    double m_gridCoefficient;
};

} // namespace Murvex
