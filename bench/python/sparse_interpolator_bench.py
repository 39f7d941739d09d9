"""NumPy twin of bench/SparseInterpolator_bench.cpp (degree-1 interpolation).

Builds the same 3-dimensional sparse grid of level 6 with boundary points
(every level whose entries sum to at most 8, with all its positions) and
evaluates the degree-1 hierarchical expansion at random points by a plain loop
over the hierarchical basis: the product of the one-dimensional hats of every
grid point, times its surplus, summed. Prints the time of 100,000 points under the C++
benchmark name; with --cpp-json FILE it also prints the ratio.
"""
import itertools

import numpy as np

from bench_common import argument_parser, print_ratios, time_per_call

NB_DIM = 3
LEVEL = 6
# The C++ benchmark interpolates at 100,000 points per iteration; the twin times
# fewer and scales its time to that count.
NB_CPP_POINTS = 100000
NB_EVALUATIONS = 2000
BLOCK = 500
MIN_TIME = 0.2


def one_dimensional(level):
    """Unit coordinates and half-widths of the positions of one level along a direction."""
    if level == 1:
        return np.array([0.0, 0.5, 1.0]), np.array([1.0, 0.5, 1.0])
    h = 2.0 ** -level
    return (2 * np.arange(2 ** (level - 1)) + 1) * h, np.full(2 ** (level - 1), h)


def grid_points():
    """(centres, half-widths), each of shape (points, dimension)."""
    centres, widths = [], []
    for levels in itertools.product(range(1, LEVEL + NB_DIM), repeat=NB_DIM):
        if sum(levels) > LEVEL + NB_DIM - 1:
            continue
        per_dim = [one_dimensional(l) for l in levels]
        for index in itertools.product(*[range(len(c)) for c, _ in per_dim]):
            centres.append([per_dim[d][0][i] for d, i in enumerate(index)])
            widths.append([per_dim[d][1][i] for d, i in enumerate(index)])
    return np.array(centres), np.array(widths)


def interpolate(points, centres, widths, surplus):
    """points: (n, d) -> values (n,)."""
    values = np.empty(len(points))
    for start in range(0, len(points), BLOCK):
        block = points[start:start + BLOCK]
        basis = np.ones((len(block), len(centres)))
        for d in range(NB_DIM):
            # Boundary points (width 1) are hats over the whole interval, the others are cut at their support.
            hat = 1.0 - np.abs(centres[None, :, d] - block[:, d, None]) / widths[None, :, d]
            basis *= np.maximum(hat, 0.0)
        values[start:start + BLOCK] = basis @ surplus
    return values


def run():
    rng = np.random.default_rng(42)
    centres, widths = grid_points()
    surplus = rng.standard_normal(len(centres))
    points = rng.uniform(0.0, 1.0, size=(NB_EVALUATIONS, NB_DIM))
    seconds = time_per_call(lambda: interpolate(points, centres, widths, surplus), MIN_TIME)
    return [("BM_SparseInterpolatorApply/1", seconds * NB_CPP_POINTS / NB_EVALUATIONS)], len(centres)


def main():
    args = argument_parser(__doc__.splitlines()[0], "SparseInterpolator_bench").parse_args()
    results, nb_points = run()
    print(f"grid points: {nb_points}")
    print_ratios(results, args.cpp_json)


if __name__ == "__main__":
    main()
