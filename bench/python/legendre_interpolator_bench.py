"""NumPy twin of bench/LegendreInterpolator_bench.cpp.

On the same Legendre grids of [0, 1]^d (4 meshes per dimension, Gauss-Lobatto
nodes of the degree in each mesh): the tensor Lagrange weights of 1000 points
applied to a table of 10 functions, and the Legendre expansion of one function
evaluated at 100000 points with the clamp to the mesh range, vectorised over the
points. Prints time per item under the C++ benchmark names; with --cpp-json FILE
(Google Benchmark JSON output) it also prints the ratio.
"""
import numpy as np
from numpy.polynomial import legendre

from bench_common import argument_parser, cpp_seconds_per_item, time_per_call

NB_MESH = 4
NB_FUNCTIONS = 10
MIN_TIME = 0.2


def gauss_lobatto(degree):
    inner = legendre.Legendre.basis(degree).deriv().roots() if degree > 1 else np.array([])
    return np.concatenate(([-1.0], np.sort(inner.real), [1.0]))


def nodal_to_legendre(nodes):
    degree = len(nodes) - 1
    vander = legendre.legvander(nodes, degree)  # (node, degree)
    weights = 2.0 / (degree * (degree + 1) * vander[:, degree] ** 2)
    norms = (vander ** 2 * weights[:, None]).sum(axis=0)
    return (weights[:, None] * vander / norms[None, :]).T  # (degree, node)


class Grid:
    def __init__(self, nb_dim, degree):
        self.nb_dim, self.degree = nb_dim, degree
        self.step = 1.0 / NB_MESH
        self.sizes = NB_MESH * degree + 1
        self.strides = self.sizes ** np.arange(nb_dim)
        self.nb_points = self.sizes ** nb_dim
        self.matrix = nodal_to_legendre(gauss_lobatto(degree))
        local = np.indices((degree + 1,) * nb_dim).reshape(nb_dim, -1)[::-1].T  # (W, d), dimension 0 fastest
        self.local = local
        self.offsets = local @ self.strides

    def locate(self, points):
        cells = np.clip(np.trunc(points / self.step), 0, NB_MESH - 1).astype(np.int64)
        xi = (points - cells * self.step) * 2.0 / self.step - 1.0
        return cells, xi

    def tensor(self, per_dimension):
        """per_dimension: (n, d, p + 1) -> (n, W), dimension 0 fastest."""
        result = per_dimension[:, 0, :]
        for id in range(1, self.nb_dim):
            result = (per_dimension[:, id, :, None] * result[:, None, :]).reshape(len(result), -1)
        return result

    def weights_and_points(self, points):
        cells, xi = self.locate(points)
        xi = np.clip(xi, -1.0, 1.0)
        lagrange = legendre.legvander(xi, self.degree) @ self.matrix  # (n, d, p + 1)
        numbers = (cells * self.degree) @ self.strides
        return self.tensor(lagrange), numbers[:, None] + self.offsets[None, :]


def run():
    rng = np.random.default_rng(42)
    figures = {}
    for nb_dim in (1, 2, 3):
        for degree in (2, 4, 8):
            grid = Grid(nb_dim, degree)
            table = np.asfortranarray(rng.standard_normal((NB_FUNCTIONS, grid.nb_points)))
            points = rng.uniform(0.0, 1.0, size=(1000, nb_dim))

            def construct_and_apply():
                weights, numbers = grid.weights_and_points(points)
                return np.einsum("fnw,nw->fn", table[:, numbers], weights)

            name = f"BM_LegendreInterpolatorConstructApplyVec/{nb_dim}/{degree}"
            figures[name] = time_per_call(construct_and_apply, MIN_TIME) / len(points)

    for nb_dim in (1, 2, 3):
        degree = 4
        grid = Grid(nb_dim, degree)
        nb_modes = (degree + 1) ** nb_dim
        coefficients = rng.standard_normal((nb_modes, NB_MESH ** nb_dim))
        minima, maxima = -np.abs(rng.standard_normal(NB_MESH ** nb_dim)), np.abs(rng.standard_normal(NB_MESH ** nb_dim))
        mesh_strides = NB_MESH ** np.arange(nb_dim)
        points = rng.uniform(0.0, 1.0, size=(100000, nb_dim))

        def evaluate():
            cells, xi = grid.locate(points)
            mesh = cells @ mesh_strides
            basis = grid.tensor(legendre.legvander(xi, degree))
            total = np.einsum("nw,wn->n", basis, coefficients[:, mesh])
            return np.minimum(np.maximum(total, minima[mesh]), maxima[mesh])

        figures[f"BM_LegendreInterpolatorSpectralApply/{nb_dim}/{degree}"] = time_per_call(evaluate, MIN_TIME) / len(points)
    return figures


def main():
    args = argument_parser(__doc__.splitlines()[0], "LegendreInterpolator_bench").parse_args()
    numpy_figures = run()
    if not args.cpp_json:
        print(f"{'benchmark':48s} {'NumPy ns/item':>14s}")
        for name, seconds in numpy_figures.items():
            print(f"{name:48s} {seconds * 1e9:14.2f}")
        return
    cpp = cpp_seconds_per_item(args.cpp_json)
    print(f"{'benchmark':48s} {'C++ ns/item':>12s} {'NumPy ns/item':>14s} {'NumPy/C++':>10s}")
    for name, seconds in numpy_figures.items():
        if name in cpp:
            print(f"{name:48s} {cpp[name] * 1e9:12.2f} {seconds * 1e9:14.2f} {seconds / cpp[name]:10.1f}")


if __name__ == "__main__":
    main()
