#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "grids/sparse/SparseBasisFunctions.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"

namespace Murvex {
namespace detail {

/// One one-dimensional function of the sparse regression basis as plain data,
/// evaluated inline by the functor of grids/sparse/SparseBasisFunctions.h it
/// stands for, so with that functor's bits and without an indirect call.
struct SparseShape {
    enum class Kind { One, LinearHat, Quadratic, CubicLeft, CubicRight };
    Kind kind = Kind::One;
    double centre = 0.;
    double scale = 0.;
    double coefficient = 0.;

    double operator()(double x) const {
        switch (kind) {
        case Kind::LinearHat:
            return LinearHatValue(centre, scale, coefficient)(x);
        case Kind::Quadratic:
            return QuadraticValue(centre, scale)(x);
        case Kind::CubicLeft:
            return CubicLeftValue(coefficient, centre, scale)(x);
        case Kind::CubicRight:
            return CubicRightValue(coefficient, centre, scale)(x);
        default:
            return OneFunction()(x);
        }
    }
};

/// Entry l - 1 holds the shapes of level l by position, for levels 1 to
/// nbLevels of a basis of the degree (1 linear, 2 quadratic, 3 cubic).
using ShapeTable = std::vector<std::vector<SparseShape>>;
ShapeTable sparseShapes(int nbLevels, int degree);

/// The basis values at a unit point by index arithmetic: in each direction
/// the position of every level follows from the coordinate, and the point of
/// every level multi-index from a table of its positions. It lists the
/// points, values and order of `BasisDescent` (same products, same order),
/// for grids whose levels each hold their full tensor of positions, whose
/// son table leads to exactly the points the arithmetic names and whose
/// levels the shape table covers; `make` answers null for any other grid.
/// Immutable; `run` allocates nothing and may run on several threads, each
/// with its own workspace.
class SparseActiveBasis {
public:
    /// Scratch of one thread, written at every point: a cache line is kept
    /// free on either side, so that two threads never write into one line.
    class Workspace {
    public:
        /// The values and point numbers `run` listed last, getNbActive() of each.
        const double* values() const { return m_doubles.data() + kPad + m_nbFactors; }
        const int* indices() const { return m_ints.data() + kPad + m_nbFactors; }

    private:
        friend class SparseActiveBasis;
        static constexpr std::size_t kPad = 16; // entries of 4 or 8 bytes in 64 bytes, and more
        std::size_t m_nbFactors = 0;
        std::vector<double> m_doubles; // pad, each level's shape in each direction, values, pad
        std::vector<int> m_ints;       // pad, each level's position in each direction, point numbers, pad
    };

    static std::shared_ptr<const SparseActiveBasis> make(const SparseSpaceGridNoBound& grid, const ShapeTable& shapes);

    /// Number of functions active at every point: the grid's level multi-indices.
    int getNbActive() const { return static_cast<int>(m_levelStart.size()); }

    Workspace makeWorkspace() const;

    /// Fills the workspace's values and indices at the unit point u.
    void run(const double* u, Workspace& work) const;

private:
    SparseActiveBasis() = default;

    int m_nbDim = 0;
    int m_nbLevels = 0;                 // rows per direction of the workspace
    std::vector<SparseShape> m_shapes;     // level by level, position by position
    std::vector<std::size_t> m_shapeStart; // first shape of each level
    std::vector<int> m_maxLevel;           // highest level of each direction
    std::vector<double> m_lastPosition;    // last position of that level, 2^(level - 1) - 1
    std::vector<int> m_row;                // workspace row of each level multi-index in each direction
    std::vector<std::size_t> m_stride;     // stride of each direction's position in the point table, nbDim each
    std::vector<std::size_t> m_levelStart; // first entry of each level multi-index in m_point
    std::vector<int> m_point;              // point number by level multi-index and position
};

} // namespace detail
} // namespace Murvex
