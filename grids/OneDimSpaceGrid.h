#pragma once

#include <Eigen/Dense>

namespace Murvex {

/// Increasing mesh points on a line, given explicitly. Answers which mesh
/// point a value lies at or just above, with a tolerance of 1000 x 2^-52.
/// A plain value type, safe to share between threads.
class OneDimSpaceGrid {
public:
    /// Keeps a copy of the mesh. Throws std::invalid_argument for a point that
    /// is not finite or a mesh that is not strictly increasing
    /// (`requireIncreasingMesh`); an empty mesh is kept.
    explicit OneDimSpaceGrid(const Eigen::ArrayXd& mesh);

    /// Largest index whose point is at most x + tolerance; -1 when x lies below
    /// the first point (or the mesh is empty).
    int getMesh(const double& x) const;

    /// Number of mesh points minus 1.
    int getNbStep() const { return static_cast<int>(m_mesh.size()) - 1; }

private:
    Eigen::ArrayXd m_mesh;
};

} // namespace Murvex
