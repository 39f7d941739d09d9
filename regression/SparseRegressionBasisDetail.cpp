/*
 * Tabulates the one-dimensional shapes of each level, then flattens a sparse grid so that a point
 * of the unit cube finds its basis values by arithmetic on positions instead of by following sons.
 * The shape table feeds make, which returns null unless the grid has the regular layout this
 * arithmetic assumes. run then fills a Workspace, obtained from makeWorkspace of the same basis,
 * with one value and one point number per level multi-index. It writes nowhere else, so concurrent
 * calls need separate workspaces.
 */
#include "regression/SparseRegressionBasisDetail.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace Murvex {
namespace detail {

// Entry level - 1 of the table holds 2^(level-1) shapes indexed by position. A count of zero or
// less gives an empty table, and a degree other than 1 or 2 takes the cubic branches.
ShapeTable sparseShapes(int nbLevels, int degree) {
    using Kind = SparseShape::Kind;
    ShapeTable table(std::max(nbLevels, 0));
    if (nbLevels >= 1)
        table[0].push_back(SparseShape{Kind::One, 0., 0., 0.});
    if (nbLevels >= 2) {
        table[1].push_back(SparseShape{Kind::LinearHat, 0., 2., 2.});
        table[1].push_back(SparseShape{Kind::LinearHat, 1., 2., 2.});
    }
    for (int level = 3; level <= nbLevels; ++level) {
        const double h = std::ldexp(1., -level);
        const unsigned int last = (1u << (level - 1)) - 1;
        const double scale = std::ldexp(1., level);
        std::vector<SparseShape>& shapes = table[level - 1];
        shapes.reserve(last + 1);
        // The two end cells carry hats centred on 0 and 1 rather than on the cell, with half the
        // scale of the inner shapes.
        shapes.push_back(SparseShape{Kind::LinearHat, 0., std::ldexp(1., level - 1), 2.});
        for (unsigned int p = 1; p < last; ++p) {
            // Midpoint of cell p among 2^(level-1) equal cells: at level 3, h is 1/8 and p = 1 and
            // 2 give 3/8 and 5/8.
            const double centre = (2. * p + 1.) * h;
            // For degree 3 the inner cells beside the end cells stay quadratic and the rest
            // alternate by parity: at level 4, p = 1 and 6 are quadratic, 2 and 4 CubicLeft, 3 and
            // 5 CubicRight. Level 3 has no cubic at all.
            if (degree == 1)
                shapes.push_back(SparseShape{Kind::LinearHat, centre, scale, 1.});
            else if (degree == 2 || p == 1 || p == last - 1)
                shapes.push_back(SparseShape{Kind::Quadratic, centre, scale, 0.});
            else if (p % 2 == 0)
                shapes.push_back(SparseShape{Kind::CubicLeft, centre, scale, 0.3333333333333333});
            else
                shapes.push_back(SparseShape{Kind::CubicRight, centre, scale, 0.3333333333333333});
        }
        shapes.push_back(SparseShape{Kind::LinearHat, 1., std::ldexp(1., level - 1), 2.});
    }
    return table;
}

namespace {

/// The point number of (level, position) in the data set, -1 when absent.
int pointOf(const LevelPointMap& dataSet, const LevelIndex& level, const PositionIndex& position) {
    const auto found = dataSet.find(level);
    if (found == dataSet.end())
        return -1;
    const auto point = found->second.find(position);
    return point == found->second.end() ? -1 : static_cast<int>(point->second);
}

} // namespace

std::shared_ptr<const SparseActiveBasis> SparseActiveBasis::make(const SparseSpaceGridNoBound& grid,
                                                                 const ShapeTable& shapes) {
    const std::shared_ptr<LevelPointMap> dataSet = grid.getDataSet();
    const std::shared_ptr<SonTable> son = grid.getSonTable();
    const int nbDim = grid.getDimension();
    const std::size_t nbPoints = grid.getNbPoints();
    if (!dataSet || !son || dataSet->empty() || nbDim < 1 || son->cols() != nbDim ||
        static_cast<std::size_t>(son->rows()) != nbPoints)
        return nullptr;
    std::shared_ptr<SparseActiveBasis> basis(new SparseActiveBasis());
    basis->m_nbDim = nbDim;
    for (const std::vector<SparseShape>& level : shapes) {
        // Levels of 1, 2 and 4 shapes start at 0, 1 and 3, so run reaches a shape by start plus
        // position.
        basis->m_shapeStart.push_back(basis->m_shapes.size());
        basis->m_shapes.insert(basis->m_shapes.end(), level.begin(), level.end());
    }
    basis->m_maxLevel.assign(nbDim, 1);
    std::vector<char> seen(nbPoints, 0);
    std::size_t nbListed = 0;
    // Every level: levels within the shape table, its full tensor of
    // positions, point numbers below the count and each once.
    for (const auto& entry : *dataSet) {
        const LevelIndex& level = entry.first;
        if (level.size() != nbDim)
            return nullptr;
        std::size_t nbPositions = 1;
        for (int id = 0; id < nbDim; ++id) {
            // The limit of 31 keeps the shifts by level - 1 within 32 bits and the positions
            // within int.
            if (level(id) < 1 || level(id) > static_cast<int>(shapes.size()) || level(id) > 31)
                return nullptr;
            basis->m_maxLevel[id] = std::max(basis->m_maxLevel[id], static_cast<int>(level(id)));
            nbPositions *= std::size_t(1) << (level(id) - 1);
        }
        // Map keys are distinct and the loop below bounds them, so a matching count proves that no
        // position is missing and the offset table has no holes.
        if (entry.second.size() != nbPositions)
            return nullptr;
        for (const auto& point : entry.second) {
            if (point.first.size() != nbDim || point.second >= nbPoints || seen[point.second])
                return nullptr;
            for (int id = 0; id < nbDim; ++id)
                if (point.first(id) >= (1u << (level(id) - 1)))
                    return nullptr;
            seen[point.second] = 1;
            ++nbListed;
        }
    }
    if (nbListed != nbPoints)
        return nullptr;
    // The son table leads where the arithmetic does: to the two halves of the
    // position one level up in that direction, or nowhere.
    for (const auto& entry : *dataSet) {
        for (const auto& point : entry.second) {
            for (int id = 0; id < nbDim; ++id) {
                LevelIndex up = entry.first;
                ++up(id);
                PositionIndex position = point.first;
                // Cell p splits into 2p and 2p + 1: position 1 of level 2 leads to 2 and 3 of
                // level 3. run depends on this when it shifts the top position right.
                position(id) = 2 * point.first(id);
                const int left = pointOf(*dataSet, up, position);
                position(id) += 1;
                const int right = pointOf(*dataSet, up, position);
                const std::array<int, 2>& sons = (*son)(static_cast<Eigen::Index>(point.second), id);
                if (sons[0] != left || sons[1] != right)
                    return nullptr;
            }
        }
    }
    const LevelIndex rootLevel = LevelIndex::Ones(nbDim);
    if (grid.getRoot() != pointOf(*dataSet, rootLevel, PositionIndex::Zero(nbDim)))
        return nullptr;
    // Level multi-indices in the order of the descent: a level, then its sons
    // in directions 0 to the one it was reached by.
    std::vector<std::pair<LevelIndex, int>> stack{{rootLevel, nbDim}};
    while (!stack.empty()) {
        const LevelIndex level = stack.back().first;
        const int limit = stack.back().second;
        stack.pop_back();
        const auto found = dataSet->find(level);
        basis->m_levelStart.push_back(basis->m_point.size());
        std::size_t stride = 1;
        std::vector<std::size_t> strides(nbDim);
        // The last direction varies fastest: levels (2,3) have strides (4,1), so position (1,2)
        // falls at offset 6. stride ends as the level's number of positions.
        for (int id = nbDim - 1; id >= 0; --id) {
            strides[id] = stride;
            stride *= std::size_t(1) << (level(id) - 1);
        }
        const std::size_t first = basis->m_point.size();
        basis->m_point.resize(first + stride);
        for (const auto& point : found->second) {
            std::size_t offset = 0;
            for (int id = 0; id < nbDim; ++id)
                offset += point.first(id) * strides[id];
            basis->m_point[first + offset] = static_cast<int>(point.second);
        }
        for (int id = 0; id < nbDim; ++id) {
            basis->m_row.push_back(level(id) - 1);
            basis->m_stride.push_back(strides[id]);
        }
        // Pushed in reverse so that direction 0 is visited first.
        for (int id = limit - 1; id >= 0; --id) {
            LevelIndex up = level;
            ++up(id);
            if (dataSet->count(up) != 0)
                stack.emplace_back(up, id + 1);
        }
    }
    // A level whose predecessor on its single path is absent is not visited; comparing the sizes
    // rejects such a grid instead of dropping its functions.
    if (basis->m_levelStart.size() != dataSet->size())
        return nullptr;
    basis->m_nbLevels = *std::max_element(basis->m_maxLevel.begin(), basis->m_maxLevel.end());
    for (const int top : basis->m_maxLevel)
        basis->m_lastPosition.push_back(std::ldexp(1., top - 1) - 1.);
    // Turns level - 1 into an index in the factor table, which has m_nbLevels slots per direction:
    // with 4 levels, level 3 in direction 1 becomes 2 + 4 = 6.
    for (std::size_t k = 0; k < basis->m_row.size(); ++k)
        basis->m_row[k] += static_cast<int>(k % nbDim) * basis->m_nbLevels;
    return basis;
}

SparseActiveBasis::Workspace SparseActiveBasis::makeWorkspace() const {
    Workspace work;
    // Both arrays hold this table first, then one slot per level multi-index, with kPad entries at
    // either end. The initial level 1 entries must survive between calls, since run reads them.
    work.m_nbFactors = static_cast<std::size_t>(m_nbDim) * m_nbLevels;
    // Level 1 has the constant shape at position 0 and is never written.
    work.m_doubles.assign(work.m_nbFactors + m_levelStart.size() + 2 * Workspace::kPad, 1.);
    work.m_ints.assign(work.m_nbFactors + m_levelStart.size() + 2 * Workspace::kPad, 0);
    return work;
}

void SparseActiveBasis::run(const double* u, Workspace& work) const {
    double* const factor = work.m_doubles.data() + Workspace::kPad;
    int* const position = work.m_ints.data() + Workspace::kPad;
    const SparseShape* const shapes = m_shapes.data();
    for (int id = 0; id < m_nbDim; ++id) {
        const int top = m_maxLevel[id];
        if (top < 2)
            continue;
        // The descent goes right at level l - 1 when x passes the centre of
        // its cell, which is a bound of the 2^(l-1) cells of level l: its
        // position at level l counts the inner bounds of those cells below
        // x. The bounds nest, so the count at the top level, shifted, gives
        // every level's. x * 2^(top-1) is exact; NaN goes right as in the
        // descent.
        const double x = u[id];
        const double last = m_lastPosition[id];
        // A point on a bound belongs to the cell on its left. With top = 3, x = 0.6 gives
        // ceil(2.4) - 1 = 2, x = 0.5 gives 1, and x = 0 gives -1, raised to 0 below.
        const double below = std::ceil(x * (last + 1.)) - 1.;
        // The clamp works on doubles because casting NaN or an out-of-range value to unsigned is
        // undefined. The negated comparison is what sends NaN to the last position.
        const unsigned topPosition =
            !(below < last) ? static_cast<unsigned>(last) : (below > 0. ? static_cast<unsigned>(below) : 0u);
        double* f = factor + static_cast<std::size_t>(id) * m_nbLevels;
        int* q = position + static_cast<std::size_t>(id) * m_nbLevels;
        for (int level = 2; level <= top; ++level) {
            // For x = 0.6 and top = 3, position 2 shifts to 1 at level 2 and stays 2 at level 3.
            const unsigned p = topPosition >> (top - level);
            f[level - 1] = shapes[m_shapeStart[level - 1] + p](x);
            q[level - 1] = static_cast<int>(p);
        }
    }
    const int nbActive = getNbActive();
    const int nbDim = m_nbDim;
    const int* rows = m_row.data();
    const std::size_t* strides = m_stride.data();
    const std::size_t* starts = m_levelStart.data();
    const int* points = m_point.data();
    double* const values = factor + work.m_nbFactors;
    int* const indices = position + work.m_nbFactors;
    for (int k = 0; k < nbActive; ++k) {
        double product = 1.;
        std::size_t offset = starts[k];
        for (int id = 0; id < nbDim; ++id) {
            product *= factor[rows[id]];
            offset += position[rows[id]] * strides[id];
        }
        // A zero product is stored too, so slot k stays tied to the k-th level multi-index.
        values[k] = product;
        indices[k] = points[offset];
        rows += nbDim;
        strides += nbDim;
    }
}

} // namespace detail
} // namespace Murvex
