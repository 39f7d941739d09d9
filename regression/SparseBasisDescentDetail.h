#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "grids/sparse/SparseDataSet.h"

namespace Murvex {
namespace detail {

/// Entry l - 1 holds the one-dimensional functions of level l, by position.
using BasisTable = std::vector<std::vector<std::function<double(const double&)>>>;

/// The basis values at a unit point: a depth-first walk of the grid from its
/// root that follows, in each direction, the son on the side of the point
/// (ties go left), so every point whose support holds the point is listed
/// once, at most one per level of the basis table. Work arrays are made
/// once; `run` allocates nothing.
class BasisDescent {
public:
    BasisDescent(const SonTable& son, const BasisTable& basis, int nbDim, int root,
                 std::size_t capacity)
        : m_son(son), m_basis(basis), m_nbDim(nbDim), m_root(root), m_level(nbDim), m_position(nbDim),
          m_centre(nbDim), m_half(nbDim), m_factor(nbDim) {
        m_values.reserve(capacity);
        m_indices.reserve(capacity);
    }

    void run(const double* unitPoint) {
        m_values.clear();
        m_indices.clear();
        if (m_root < 0)
            return;
        std::fill(m_level.begin(), m_level.end(), 1);
        std::fill(m_position.begin(), m_position.end(), 0u);
        std::fill(m_centre.begin(), m_centre.end(), 0.5);
        std::fill(m_half.begin(), m_half.end(), 0.5);
        std::fill(m_factor.begin(), m_factor.end(), 1.);
        m_u = unitPoint;
        visit(m_root, m_nbDim);
    }

    const std::vector<double>& values() const { return m_values; }
    const std::vector<int>& indices() const { return m_indices; }

private:
    void visit(int point, int limit) {
        double product = 1.;
        for (int id = 0; id < m_nbDim; ++id)
            product *= m_factor[id];
        m_values.push_back(product);
        m_indices.push_back(point);
        for (int id = 0; id < limit; ++id) {
            const double factor = m_factor[id];
            const double half = m_half[id];
            const double centre = m_centre[id];
            const unsigned int position = m_position[id];
            m_half[id] = 0.5 * half;
            ++m_level[id];
            const std::array<int, 2>& sons = m_son(point, id);
            const bool left = centre >= m_u[id];
            const int next = left ? sons[0] : sons[1];
            // The table covers every level of the grid: a son table that leads
            // further (a stored table with a cycle) ends the descent there.
            if (next >= 0 && m_level[id] <= static_cast<int>(m_basis.size())) {
                m_centre[id] = left ? centre - m_half[id] : centre + m_half[id];
                m_position[id] = left ? 2 * position : 2 * position + 1;
                m_factor[id] = m_basis[m_level[id] - 1][m_position[id]](m_u[id]);
                visit(next, id + 1);
                m_position[id] = position;
                m_centre[id] = centre;
            }
            m_factor[id] = factor;
            m_half[id] = half;
            --m_level[id];
        }
    }

    const SonTable& m_son;
    const BasisTable& m_basis;
    int m_nbDim;
    int m_root;
    const double* m_u = nullptr;
    std::vector<int> m_level;
    std::vector<unsigned int> m_position;
    std::vector<double> m_centre;
    std::vector<double> m_half;
    std::vector<double> m_factor;
    std::vector<double> m_values;
    std::vector<int> m_indices;
};

} // namespace detail
} // namespace Murvex
