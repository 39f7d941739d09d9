/*
 * Turns nodal values on a Legendre grid into one polynomial expansion per mesh, then evaluates
 * those expansions at points. One constructor computes the coefficients, mode table and nodal
 * bounds from values; the other takes them ready-made and stays without a grid until setGrid
 * accepts one. Evaluation has two steps: locate finds a point's mesh and polynomial values, then
 * valueAt combines them with that mesh's coefficient column and clips the result. Mesh numbers run
 * dimension 0 fastest in both construction and location, so the column written for a mesh is the
 * one read back.
 */
#include "grids/LegendreInterpolatorSpectral.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "grids/LegendreGridDetail.h"
#include "grids/RegularLegendreGrid.h"

namespace Murvex {

// legendreValues writes indices 0 to the degree, so a narrower row would let the highest degree
// spill into the next dimension's values.
static_assert(LegendreInterpolatorSpectral::kLegendreValuesPerDimension == kMaxLegendreDegree + 1,
              "one polynomial value per degree");

namespace {

int nbModesOf(const Eigen::ArrayXi& poly) {
    int nbModes = 1;
    for (Eigen::Index id = 0; id < poly.size(); ++id) nbModes *= poly(id) + 1;
    return nbModes;
}

int nbMeshesOf(const Eigen::ArrayXi& nbStep) {
    int nbMeshes = 1;
    for (Eigen::Index id = 0; id < nbStep.size(); ++id) nbMeshes *= nbStep(id);
    return nbMeshes;
}

} // namespace

LegendreInterpolatorSpectral::LegendreInterpolatorSpectral(const RegularLegendreGrid* grid, const Eigen::ArrayXd& values)
    : m_grid(grid) {
    detail::requireInterpolableGrid(grid, "LegendreInterpolatorSpectral::LegendreInterpolatorSpectral");
    if (static_cast<size_t>(values.size()) != grid->getNbPoints()) {
        throw std::invalid_argument("In LegendreInterpolatorSpectral::LegendreInterpolatorSpectral: " +
                                    std::to_string(values.size()) + " values, the grid has " +
                                    std::to_string(grid->getNbPoints()) + " points");
    }
    const Eigen::ArrayXi& poly = grid->getPoly();
    const Eigen::ArrayXi& nbStep = grid->getNbStep();
    const std::vector<Eigen::ArrayXXd>& matrices = grid->getMatrices();
    const int nbDim = static_cast<int>(poly.size());
    const int nbModes = nbModesOf(poly);
    const int nbMeshes = nbMeshesOf(nbStep);

    // Column q of the mode table: the local multi-index of q, dimension 0 fastest.
    Eigen::ArrayXi strides(nbDim);
    strides(0) = 1;
    // With degrees (2, 1) the strides are (1, 3) and there are 6 modes. Mode 4 then decodes from
    // the last dimension down: 4 / 3 = 1 with rest 1, giving the multi-index (1, 1).
    for (int id = 1; id < nbDim; ++id) strides(id) = strides(id - 1) * (poly(id - 1) + 1);
    m_modes.resize(nbDim, nbModes);
    for (int q = 0; q < nbModes; ++q) {
        int rest = q;
        for (int id = nbDim - 1; id >= 0; --id) {
            m_modes(id, q) = rest / strides(id);
            rest %= strides(id);
        }
    }

    m_canonical = true;
    m_modeStrides = strides;

    m_coefficients.resize(nbModes, nbMeshes);
    m_minima = Eigen::ArrayXd::Constant(nbMeshes, 1e30);
    m_maxima = Eigen::ArrayXd::Constant(nbMeshes, -1e30);
    // The coefficients of a mesh are its nodal values with T_j applied along
    // every dimension j in turn: the sum over nodes of prod_j T_j(m_j, q_j)
    // f(q), factorised, at W sum_j (p_j + 1) instead of W^2 d operations.
    std::vector<double> current(nbModes), next(nbModes);
    Eigen::ArrayXi mesh = Eigen::ArrayXi::Zero(nbDim);
    Eigen::ArrayXi node(nbDim);
    for (int ie = 0; ie < nbMeshes; ++ie) {
        for (int k = 0; k < nbModes; ++k) {
            // A mesh advances by poly(id) nodes, not poly(id) + 1, because neighbouring meshes
            // share the nodes on their common face. With degree 2, mesh 0 uses nodes 0 to 2 and
            // mesh 1 uses nodes 2 to 4.
            for (int id = 0; id < nbDim; ++id) node(id) = mesh(id) * poly(id) + m_modes(id, k);
            const double value = values(grid->intCoordPerDimToGlobal(node));
            current[k] = value;
            m_minima(ie) = std::min(m_minima(ie), value);
            m_maxima(ie) = std::max(m_maxima(ie), value);
        }
        // Each pass transforms all lines of nodes along one dimension; outer and inner together
        // visit the first entry of every line. With degrees (2, 1), dimension 0 has lines starting
        // at 0 and 3 with step 1, and dimension 1 has lines starting at 0, 1 and 2 with step 3.
        for (int id = 0; id < nbDim; ++id) {
            const Eigen::ArrayXXd& matrix = matrices[id];
            const int nbNodes = poly(id) + 1;
            const int stride = strides(id);
            for (int outer = 0; outer < nbModes; outer += stride * nbNodes) {
                for (int inner = 0; inner < stride; ++inner) {
                    const int base = outer + inner;
                    for (int m = 0; m < nbNodes; ++m) {
                        double sum = 0.;
                        for (int q = 0; q < nbNodes; ++q) sum += matrix(m, q) * current[base + q * stride];
                        // The result goes to a second buffer because every m of the line still
                        // needs all the untransformed entries of current.
                        next[base + m * stride] = sum;
                    }
                }
            }
            // After the swap, current holds the input of the next dimension, and after the last
            // dimension the finished coefficients.
            std::swap(current, next);
        }
        for (int q = 0; q < nbModes; ++q) m_coefficients(q, ie) = current[q];
        // Next mesh, dimension 0 fastest.
        for (int id = 0; id < nbDim; ++id) {
            // A dimension that runs out of meshes returns to 0 and carries into the next one. With
            // (4, 3) meshes, (3, 0) is followed by (0, 1), which is column 4.
            if (++mesh(id) < nbStep(id)) break;
            mesh(id) = 0;
        }
    }
}

LegendreInterpolatorSpectral::LegendreInterpolatorSpectral(const Eigen::ArrayXXd& coefficients,
                                                           const Eigen::ArrayXXi& modes, const Eigen::ArrayXd& minima,
                                                           const Eigen::ArrayXd& maxima)
    : m_coefficients(coefficients), m_modes(modes), m_minima(minima), m_maxima(maxima) {
    const std::string where = "In LegendreInterpolatorSpectral::LegendreInterpolatorSpectral: ";
    if (modes.cols() != coefficients.rows()) {
        throw std::invalid_argument(where + "the mode table has " + std::to_string(modes.cols()) +
                                    " columns for coefficients of " + std::to_string(coefficients.rows()) + " modes");
    }
    // Degrees later serve as indices into the polynomial values of a dimension, so they are
    // bounded here. The size test comes first because an empty array has no smallest or largest
    // coefficient.
    if (modes.size() > 0 && (modes.minCoeff() < 0 || modes.maxCoeff() > kMaxLegendreDegree)) {
        throw std::invalid_argument(where + "the mode table holds degrees from " + std::to_string(modes.minCoeff()) +
                                    " to " + std::to_string(modes.maxCoeff()) + ", expected 0 to " +
                                    std::to_string(kMaxLegendreDegree));
    }
    if (minima.size() != coefficients.cols() || maxima.size() != coefficients.cols()) {
        throw std::invalid_argument(where + std::to_string(minima.size()) + " minima and " +
                                    std::to_string(maxima.size()) + " maxima for coefficients of " +
                                    std::to_string(coefficients.cols()) + " meshes");
    }
    m_canonical = modesAreCanonical();
}

// Derives the extent of each dimension from its highest degree, then compares every column with
// the multi-index those extents imply. A table in another order is still usable: valueAt then
// multiplies out each mode separately.
bool LegendreInterpolatorSpectral::modesAreCanonical() {
    const Eigen::Index nbDim = m_modes.rows();
    if (nbDim == 0 || m_modes.cols() == 0) return false;
    Eigen::ArrayXi strides(nbDim);
    long long nbModes = 1;
    for (Eigen::Index id = 0; id < nbDim; ++id) {
        strides(id) = static_cast<int>(nbModes);
        nbModes *= m_modes.row(id).maxCoeff() + 1;
        // Leaving as soon as the product exceeds the column count also keeps it small enough for
        // the int strides.
        if (nbModes > m_modes.cols()) return false;
    }
    if (nbModes != m_modes.cols()) return false;
    for (Eigen::Index q = 0; q < m_modes.cols(); ++q) {
        long long rest = q;
        for (Eigen::Index id = nbDim - 1; id >= 0; --id) {
            if (m_modes(id, q) != rest / strides(id)) return false;
            rest %= strides(id);
        }
    }
    // The strides are stored only on success; contract, which reads them, runs only for a
    // canonical table.
    m_modeStrides = strides;
    return true;
}

// Tests run from general to specific, since later ones index by what earlier ones established: the
// degree loop needs as many rows as the grid has dimensions. A null grid fails the cast and is
// reported as not being a Legendre grid.
std::string LegendreInterpolatorSpectral::mismatchWith(const SpaceGrid* grid) const {
    const auto* legendre = dynamic_cast<const RegularLegendreGrid*>(grid);
    if (legendre == nullptr) return "the grid is not a Legendre grid";
    if (legendre->getNbPoints() == 0 || !legendre->hasWholeMeshes())
        return "the grid must have a dimension and whole meshes in every dimension";
    const Eigen::ArrayXi& poly = legendre->getPoly();
    if (m_modes.rows() != poly.size())
        return "the mode table has " + std::to_string(m_modes.rows()) + " rows, the grid has dimension " +
               std::to_string(poly.size());
    const int nbModes = nbModesOf(poly);
    if (m_coefficients.rows() != nbModes)
        return std::to_string(m_coefficients.rows()) + " modes per mesh, the grid has " + std::to_string(nbModes) +
               " nodes per mesh";
    const int nbMeshes = nbMeshesOf(legendre->getNbStep());
    if (m_coefficients.cols() != nbMeshes)
        return std::to_string(m_coefficients.cols()) + " meshes, the grid has " + std::to_string(nbMeshes);
    // locate fills polynomial values only up to the grid's degree, so a higher mode degree would
    // read unset entries. With a canonical table, this bound and the equal mode count also force
    // each dimension's highest degree to equal the grid's, so the strides and the loop lengths in
    // contract agree.
    for (Eigen::Index q = 0; q < m_modes.cols(); ++q)
        for (Eigen::Index id = 0; id < m_modes.rows(); ++id)
            if (m_modes(id, q) > poly(id))
                return "mode " + std::to_string(q) + " has degree " + std::to_string(m_modes(id, q)) + " in dimension " +
                       std::to_string(id) + ", the grid has degree " + std::to_string(poly(id));
    return {};
}

void LegendreInterpolatorSpectral::checkGrid(const SpaceGrid* grid) const {
    const std::string mismatch = mismatchWith(grid);
    if (!mismatch.empty()) throw std::invalid_argument("In LegendreInterpolatorSpectral::checkGrid: " + mismatch);
}

// Factorises the sum by recursing from the last dimension down to 0, with offset fixing the
// indices already chosen. With degrees (2, 1), the top call adds P_0 times the sum over
// coefficients 0 to 2 and P_1 times the sum over coefficients 3 to 5, both factors taken in
// dimension 1.
double LegendreInterpolatorSpectral::contract(const double* legendre, const double* coefficients, int id,
                                             int offset) const {
    constexpr int width = kLegendreValuesPerDimension;
    const double* values = legendre + id * width;
    const int nbModes = m_grid->getPoly()(id) + 1;
    double sum = 0.;
    if (id == 0) {
        for (int q = 0; q < nbModes; ++q) sum += values[q] * coefficients[offset + q];
    } else {
        const int stride = m_modeStrides(id);
        for (int q = 0; q < nbModes; ++q) sum += values[q] * contract(legendre, coefficients, id - 1, offset + q * stride);
    }
    return sum;
}

// A misfit clears any earlier grid without throwing, so it surfaces at the next apply; checkGrid
// reports the reason instead. The static_cast relies on mismatchWith having already verified the
// type.
void LegendreInterpolatorSpectral::setGrid(const SpaceGrid* grid) {
    m_grid = mismatchWith(grid).empty() ? static_cast<const RegularLegendreGrid*>(grid) : nullptr;
}

// The caller provides room for kLegendreValuesPerDimension values per dimension; entries above a
// dimension's degree are left unwritten.
int LegendreInterpolatorSpectral::locate(const RegularLegendreGrid& grid, const Eigen::ArrayXd& point,
                                         double* legendre) {
    const Eigen::ArrayXi& poly = grid.getPoly();
    const Eigen::ArrayXi& nbStep = grid.getNbStep();
    constexpr int width = kLegendreValuesPerDimension;
    int mesh = 0;
    int meshStride = 1;
    for (Eigen::Index id = 0; id < poly.size(); ++id) {
        const auto [xi, meshOfDimension] = grid.getLocalCoordAndMesh(point(id), static_cast<int>(id));
        // With (4, 3) meshes, mesh 2 in dimension 0 and mesh 1 in dimension 1 give 2 + 1 * 4 = 6.
        mesh += meshOfDimension * meshStride;
        meshStride *= nbStep(id);
        detail::legendreValues(xi, poly(id), legendre + id * width);
    }
    return mesh;
}

// Needs an attached grid, which it does not check, and the values and mesh number from locate on
// that grid.
double LegendreInterpolatorSpectral::valueAt(const double* legendre, int mesh) const {
    constexpr int width = kLegendreValuesPerDimension;
    const int nbDim = static_cast<int>(m_grid->getPoly().size());
    // Eigen stores arrays by column by default, so one mesh's coefficients are contiguous from
    // here.
    const double* coefficients = m_coefficients.data() + static_cast<Eigen::Index>(mesh) * m_coefficients.rows();
    double sum = 0.;
    if (m_canonical) {
        sum = contract(legendre, coefficients, nbDim - 1, 0);
    } else {
        for (Eigen::Index q = 0; q < m_coefficients.rows(); ++q) {
            double product = 1.;
            for (int id = 0; id < nbDim; ++id) product *= legendre[id * width + m_modes(id, q)];
            sum += product * coefficients[q];
        }
    }
    // A polynomial can overshoot its nodes, so the sum is cut to the mesh's nodal range. A NaN sum
    // fails both comparisons and is returned as NaN.
    double result = sum < m_minima(mesh) ? m_minima(mesh) : sum;
    if (result > m_maxima(mesh)) result = m_maxima(mesh);
    return result;
}

double LegendreInterpolatorSpectral::apply(const Eigen::ArrayXd& point) const {
    if (m_grid == nullptr) {
        throw std::runtime_error("In LegendreInterpolatorSpectral::apply: no Legendre grid attached, setGrid must come first");
    }
    const int nbDim = static_cast<int>(m_grid->getPoly().size());
    if (point.size() != nbDim) {
        throw std::invalid_argument("In LegendreInterpolatorSpectral::apply: the point has " +
                                    std::to_string(point.size()) + " coordinates, the grid has dimension " +
                                    std::to_string(nbDim));
    }
    double onStack[kLocateOnStackDimensions * kLegendreValuesPerDimension];
    std::vector<double> onHeap;
    double* legendre = onStack;
    if (nbDim > kLocateOnStackDimensions) {
        onHeap.resize(static_cast<size_t>(nbDim) * kLegendreValuesPerDimension);
        legendre = onHeap.data();
    }
    // Passing the buffer before it is filled works because locate, being an argument, completes
    // before the body of valueAt reads it.
    return valueAt(legendre, locate(*m_grid, point, legendre));
}

} // namespace Murvex
