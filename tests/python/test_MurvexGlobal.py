"""The dynamic-programming module: states, optimizers written in Python and in
C++, the final, backward and forward steps, their archive records, and an
American put priced end to end."""

import subprocess
import sys
import traceback
import weakref

import numpy as np
import pytest

import MurvexArchive as archive
import MurvexGlobal as dp
import MurvexGrids as grids
import MurvexReg as reg
import MurvexTestNative as native

NB_SIMUL = 50
NB_POINTS = 5


def int32(*values):
    return np.array(values, dtype=np.int32)


def line_grid(nb_points=NB_POINTS):
    """Stock levels 0, 1, ..., nb_points - 1: a point's coordinate is its number."""
    return grids.RegularSpaceGrid(np.zeros(1), np.ones(1), int32(nb_points - 1))


def empty_grid():
    return grids.RegularSpaceGrid(np.zeros(0), np.zeros(0), np.zeros(0, dtype=np.int32))


@pytest.fixture
def regressor(rng):
    return reg.LocalLinearRegression(False, rng.standard_normal((1, NB_SIMUL)), int32(2))


def previous(nb_arrays=1, nb_points=NB_POINTS):
    return [np.full((NB_SIMUL, nb_points), float(i + 1)) for i in range(nb_arrays)]


def known_values(nb_points=NB_POINTS, regime=0):
    """What the known optimizers return for one regime: 1000 r + point + simulation."""
    return 1000.0 * regime + np.arange(nb_points)[None, :] + np.arange(NB_SIMUL)[:, None]


class KnownPython(dp.OptimizerDPBase):
    """The native KnownOptimizer written in Python; records what it is given."""

    def __init__(self, nb_regime=2, nb_control=1):
        super().__init__()
        self.nb_regime = nb_regime
        self.nb_control = nb_control
        self.seen = []

    def getNbRegime(self):
        return self.nb_regime

    def getNbControl(self):
        return self.nb_control

    def stepOptimize(self, grid, point, cont_values, previous_values):
        self.seen.append((grid, point, cont_values, previous_values))
        nb = cont_values[0].getNbSimul()
        values = 1000.0 * np.arange(self.nb_regime)[None, :] + point.sum() + np.arange(nb)[:, None]
        controls = np.tile(-(100.0 * np.arange(self.nb_control) + point.sum()), (nb, 1))
        return values, controls

    def stepSimulate(self, grid, continuation, state, phi):
        state.setPtStock(state.getPtStock()[:, 0] + 1.0)
        phi[0] += state.getRegime()
        state.setRegime(state.getRegime() + 1)

    def stepSimulateControl(self, grid, controls, state, phi):
        self.stepSimulate(grid, controls, state, phi)
        phi[0] += 0.5


# ---------------------------------------------------------------- states


def test_module_imports_alone():
    code = "import warnings; warnings.simplefilter('error'); import MurvexGlobal"
    subprocess.run([sys.executable, "-c", code], check=True)


def test_state_accessors_return_copies():
    state = dp.StateWithStocks(1, np.array([1.0, 2.0]), np.array([3.0]))
    assert state.getRegime() == 1
    stock = state.getPtStock()
    assert stock.shape == (2, 1)
    np.testing.assert_array_equal(stock[:, 0], [1.0, 2.0])
    stock[0, 0] = 99.0
    np.testing.assert_array_equal(state.getPtStock()[:, 0], [1.0, 2.0])
    np.testing.assert_array_equal(state.getStochasticRealization(), [[3.0]])


def test_state_setters_replace_whole_arrays():
    state = dp.StateWithStocks(0, np.array([1.0, 2.0]), np.array([3.0]))
    state.setPtStock(np.array([5.0, 6.0, 7.0]))
    state.setStochasticRealization(np.array([8.0, 9.0]))
    state.setRegime(4)
    np.testing.assert_array_equal(state.getPtStock()[:, 0], [5.0, 6.0, 7.0])
    np.testing.assert_array_equal(state.getStochasticRealization()[:, 0], [8.0, 9.0])
    assert state.getRegime() == 4


# ------------------------------------------------------ interface bindings


@pytest.mark.parametrize("method", ["getNbRegime", "getNbControl", "getSimuFuncSize", "getSimulator",
                                    "getDimensionToSplit"], ids=str)
def test_plain_optimizer_raises_the_pure_virtual_error(method):
    with pytest.raises(RuntimeError, match="Pure virtual function called"):
        getattr(dp.OptimizerDPBase(), method)()


def test_plain_simulator_raises_the_pure_virtual_error():
    with pytest.raises(RuntimeError, match="Pure virtual function called"):
        dp.SimulatorDPBase().getNbSimul()


def test_pay_off_base_cannot_be_made_from_python():
    with pytest.raises(RuntimeError):
        dp.PayOffBase()


def test_native_optimizer_runs_its_own_code_through_the_bindings():
    optimizer = native.KnownOptimizer(3, 2, NB_SIMUL)
    assert optimizer.getNbRegime() == 3
    assert optimizer.getNbControl() == 2
    assert optimizer.getSimulator() is None
    assert optimizer.getCone([[0.0, 1.0], [2.0, 3.0]]) == [[-1.0, 2.0], [1.0, 4.0]]


class ConeAndSimulator(dp.OptimizerDPBase):
    def __init__(self, simulator):
        super().__init__()
        self.simulator = simulator

    def getCone(self, bounds):
        return [(low - 1.0, high + 1.0) for low, high in bounds]

    def getDimensionToSplit(self):
        return np.array([True, False])

    def getSimulator(self):
        return self.simulator


class ArraySimulator(dp.SimulatorDPBase):
    def getParticles(self):
        return np.arange(6.0).reshape(2, 3)

    def stepForwardAndGetParticles(self):
        return [[1.0, 2.0]]

    def getActu(self):
        return 0.5


def test_python_results_convert_back_for_library_calls():
    simulator = ArraySimulator()
    optimizer = ConeAndSimulator(simulator)
    assert native.coneOf(optimizer, [[0.0, 1.0], [5.0, 6.0]]) == [[-1.0, 2.0], [4.0, 7.0]]
    np.testing.assert_array_equal(native.dimensionToSplitOf(optimizer), [[True], [False]])
    assert native.simulatorOf(optimizer) is simulator
    np.testing.assert_array_equal(native.particlesOf(simulator), np.arange(6.0).reshape(2, 3))
    np.testing.assert_array_equal(native.forwardParticlesOf(simulator), [[1.0, 2.0]])
    assert native.actuOf(simulator) == 0.5


def test_python_simulator_without_the_method_raises_type_error():
    with pytest.raises(TypeError):
        native.particlesOf(dp.SimulatorDPBase())


# ------------------------------------------------------------ final step


def test_set_with_a_native_pay_off_fills_element_k_n(rng):
    particles = rng.standard_normal((2, 7))
    values = dp.FinalStepRegressionDP(line_grid(), 2).set(native.SumPayOff(), particles)
    assert len(values) == 2
    for regime in range(2):
        expected = 100.0 * regime + np.arange(NB_POINTS)[None, :] + particles.sum(axis=0)[:, None]
        np.testing.assert_allclose(values[regime], expected, rtol=1e-14)


def test_set_item_passes_an_int_and_two_column_arrays(rng):
    particles = rng.standard_normal((3, 4))
    seen = []

    def pay_off(regime, point, particle):
        seen.append((type(regime), point.shape, particle.shape))
        return regime + 10.0 * point[0, 0] + particle[2, 0]

    values = dp.FinalStepRegressionDP(line_grid(3), 2)._setItem_(pay_off, particles)
    assert set(seen) == {(int, (1, 1), (3, 1))}
    assert len(seen) == 2 * 3 * 4
    for regime in range(2):
        np.testing.assert_allclose(values[regime], regime + 10.0 * np.arange(3)[None, :] + particles[2][:, None])


@pytest.mark.parametrize("result", [np.float32(1.5), np.float64(1.5), np.int64(2), 3, True],
                         ids=["float32", "float64", "int64", "int", "bool"])
def test_set_item_accepts_every_number(result):
    values = dp.FinalStepRegressionDP(line_grid(2), 1)._setItem_(lambda r, p, q: result, np.zeros((1, 2)))
    np.testing.assert_array_equal(values[0], np.full((2, 2), float(result)))


@pytest.mark.parametrize("result", ["1.5", None, [1.0]], ids=["str", "None", "list"])
def test_set_item_refuses_a_non_number_naming_double(result):
    with pytest.raises(TypeError, match="double"):
        dp.FinalStepRegressionDP(line_grid(2), 1)._setItem_(lambda r, p, q: result, np.zeros((1, 2)))


def test_set_item_reraises_the_callable_error():
    def pay_off(regime, point, particle):
        raise KeyError("no price at %g" % point[0, 0])

    with pytest.raises(KeyError, match="no price at"):
        dp.FinalStepRegressionDP(line_grid(), 1)._setItem_(pay_off, np.zeros((1, 3)))


def test_final_step_edge_cases():
    called = []
    assert dp.FinalStepRegressionDP(line_grid(), 0)._setItem_(lambda *a: called.append(a) or 0.0,
                                                               np.zeros((1, 3))) == []
    assert called == []
    assert dp.FinalStepRegressionDP(empty_grid(), 2).set(native.SumPayOff(), np.zeros((1, 3))) == [None, None]
    with pytest.raises(ValueError, match=r"^In FinalStepRegressionDP::operator\(\): the number of regimes is -1"):
        dp.FinalStepRegressionDP(line_grid(), -1).set(native.SumPayOff(), np.zeros((1, 3)))


# --------------------------------------------------------- backward step


@pytest.mark.parametrize("make", [lambda: native.KnownOptimizer(2, 1, NB_SIMUL), KnownPython],
                         ids=["native", "python"])
def test_one_step_gives_the_optimizer_results_per_point(make, regressor):
    values, controls = dp.TransitionStepRegressionDP(line_grid(), line_grid(), make()).oneStep(previous(), regressor)
    assert len(values) == 2 and len(controls) == 1
    for regime in range(2):
        np.testing.assert_array_equal(values[regime], known_values(regime=regime))
    np.testing.assert_array_equal(controls[0], np.tile(-np.arange(NB_POINTS, dtype=float), (NB_SIMUL, 1)))


def test_python_step_optimize_sees_library_objects_and_read_only_views(regressor):
    optimizer = KnownPython(1, 0)
    prev = previous(2)
    dp.TransitionStepRegressionDP(line_grid(), line_grid(3 + NB_POINTS - 3), optimizer).oneStep(prev, regressor)
    assert len(optimizer.seen) == NB_POINTS
    points = sorted(point[0, 0] for _, point, _, _ in optimizer.seen)
    assert points == list(range(NB_POINTS))
    grid, point, cont_values, previous_values = optimizer.seen[0]
    assert isinstance(grid, grids.RegularSpaceGrid)
    assert point.shape == (1, 1)
    assert [type(c) for c in cont_values] == [reg.ContinuationValue] * 2
    assert cont_values[1].getNbSimul() == NB_SIMUL
    np.testing.assert_allclose(cont_values[1].getAllSimulations(np.array([1.5])), np.full((NB_SIMUL, 1), 2.0))
    for view, given in zip(previous_values, prev):
        assert view.shape == (NB_SIMUL, NB_POINTS)
        assert not view.flags.writeable
        assert not np.shares_memory(view, given)
        np.testing.assert_array_equal(view, given)
        with pytest.raises(ValueError):
            view[0, 0] = 1.0


def test_previous_value_views_kept_by_python_outlive_the_step(regressor):
    optimizer = KnownPython(1, 0)
    dp.TransitionStepRegressionDP(line_grid(), line_grid(), optimizer).oneStep(previous(2), regressor)
    kept = [views for _, _, _, views in optimizer.seen]
    optimizer.seen.clear()
    for views in kept:
        np.testing.assert_array_equal(views[1], np.full((NB_SIMUL, NB_POINTS), 2.0))


def test_extra_previous_array_gives_one_more_continuation_value(regressor):
    optimizer = KnownPython(1, 0)
    dp.TransitionStepRegressionDP(line_grid(), line_grid(), optimizer).oneStep(previous(3), regressor)
    assert {len(cont) for _, _, cont, _ in optimizer.seen} == {3}


def test_empty_grid_gives_none_entries(regressor):
    step = dp.TransitionStepRegressionDP(empty_grid(), line_grid(), KnownPython(2, 3))
    assert step.oneStep(previous(), regressor) == [[None, None], [None, None, None]]


def test_zero_regimes_still_visit_every_point(regressor):
    optimizer = KnownPython(0, 0)
    assert dp.TransitionStepRegressionDP(line_grid(), line_grid(), optimizer).oneStep(previous(), regressor) == [[], []]
    assert len(optimizer.seen) == NB_POINTS


class Raising(KnownPython):
    def stepOptimize(self, grid, point, cont_values, previous_values):
        if point[0, 0] in (1.0, 3.0):
            raise ZeroDivisionError("at point %d" % point[0, 0])
        return super().stepOptimize(grid, point, cont_values, previous_values)


def test_python_error_of_a_worker_reaches_the_caller_with_its_traceback(regressor):
    step = dp.TransitionStepRegressionDP(line_grid(), line_grid(), Raising())
    with pytest.raises(ZeroDivisionError, match=r"^at point [13]$") as caught:
        step.oneStep(previous(), regressor)
    frames = [frame.name for frame in traceback.extract_tb(caught.value.__traceback__)]
    assert "stepOptimize" in frames


def test_python_optimizer_entered_from_every_worker_thread(regressor):
    nb_points = 64
    values, controls = native.oneStepOnAllThreads(line_grid(nb_points), line_grid(), KnownPython(2, 1), previous(),
                                                  regressor)
    for regime in range(2):
        np.testing.assert_array_equal(values[regime], known_values(nb_points, regime))
    with pytest.raises(ZeroDivisionError, match=r"^at point [13]$") as caught:
        native.oneStepOnAllThreads(line_grid(nb_points), line_grid(), Raising(), previous(), regressor)
    frames = [frame.name for frame in traceback.extract_tb(caught.value.__traceback__)]
    assert "stepOptimize" in frames


class WrongResult(KnownPython):
    def __init__(self, result):
        super().__init__(2, 1)
        self.result = result

    def stepOptimize(self, grid, point, cont_values, previous_values):
        return self.result


@pytest.mark.parametrize("result, error, message", [
    ((np.zeros((NB_SIMUL - 1, 2)), np.zeros((NB_SIMUL, 1))), ValueError,
     r"^In TransitionStepRegressionDP::oneStep: stepOptimize at point \d returned values of 49 x 2"),
    ((np.zeros((NB_SIMUL, 1)), np.zeros((NB_SIMUL, 1))), ValueError, r"expected at least 50 x 2 and 50 x 1$"),
    ((np.zeros((NB_SIMUL, 2)), np.zeros((NB_SIMUL, 0))), ValueError, r"and controls of 50 x 0"),
    ((np.zeros((NB_SIMUL, 3)), np.zeros((NB_SIMUL, 1))), ValueError,
     r"^In TransitionStepRegressionDP::oneStep: stepOptimize at point \d returned values of 50 x 3 and controls of "
     r"50 x 1, expected 2 value columns \(getNbRegime\) and 1 control columns \(getNbControl\)$"),
    ((np.zeros((NB_SIMUL, 2)), np.zeros((NB_SIMUL + 1, 2))), ValueError,
     r"returned values of 50 x 2 and controls of 51 x 2, expected 2 value columns"),
    (np.zeros((NB_SIMUL, 2)), TypeError, r"must return a tuple or list of two arrays"),
    ((np.zeros((NB_SIMUL, 2)), "controls"), TypeError, r"Eigen"),
], ids=["too-few-rows", "too-few-regimes", "too-few-controls", "too-many-regimes", "too-many-controls", "not-a-pair",
        "not-an-array"])
def test_refused_step_optimize_results(result, error, message, regressor):
    step = dp.TransitionStepRegressionDP(line_grid(), line_grid(), WrongResult(result))
    with pytest.raises(error, match=message):
        step.oneStep(previous(), regressor)


@pytest.mark.parametrize("shape", [(NB_SIMUL - 1, NB_POINTS), (NB_SIMUL, NB_POINTS + 1)], ids=["rows", "columns"])
def test_previous_values_of_the_wrong_shape_are_refused(shape, regressor):
    optimizer = KnownPython()
    step = dp.TransitionStepRegressionDP(line_grid(), line_grid(), optimizer)
    with pytest.raises(ValueError, match=r"^In TransitionStepRegressionDP::oneStep: previous value array 0 has"):
        step.oneStep([np.zeros(shape)], regressor)
    assert optimizer.seen == []


@pytest.mark.parametrize("counts", [(-1, 0), (0, -1)], ids=["regimes", "controls"])
def test_negative_counts_are_refused(counts, regressor):
    step = dp.TransitionStepRegressionDP(line_grid(), line_grid(), KnownPython(*counts))
    with pytest.raises(ValueError, match=r"expected 0 or more$"):
        step.oneStep(previous(), regressor)


class WithoutNbRegime(dp.OptimizerDPBase):
    def getNbControl(self):
        return 0


class WithoutStepOptimize(dp.OptimizerDPBase):
    def getNbRegime(self):
        return 1

    def getNbControl(self):
        return 0


# A missing stepOptimize is met inside the parallel loop and raised after it.
@pytest.mark.parametrize("optimizer_class", [WithoutNbRegime, WithoutStepOptimize],
                         ids=["getNbRegime", "stepOptimizeInTheLoop"])
def test_optimizer_without_a_method_raises_type_error(optimizer_class, regressor):
    step = dp.TransitionStepRegressionDP(line_grid(), line_grid(), optimizer_class())
    with pytest.raises(TypeError):
        step.oneStep(previous(), regressor)


def test_lists_are_required(regressor):
    step = dp.TransitionStepRegressionDP(line_grid(), line_grid(), KnownPython())
    with pytest.raises(TypeError):
        step.oneStep(tuple(previous()), regressor)


def test_missing_grid_is_refused():
    with pytest.raises(ValueError, match=r"^In TransitionStepRegressionDP::TransitionStepRegressionDP"):
        dp.TransitionStepRegressionDP(None, line_grid(), KnownPython())


# ------------------------------------------------------------ records


@pytest.fixture
def archive_name(tmp_path):
    return str(tmp_path / "steps")


def dump(ar, regressor, prefix, step, values_level=1.0, control_level=-4.0):
    transition = dp.TransitionStepRegressionDP(line_grid(2), line_grid(3), KnownPython(1, 1))
    transition.dumpContinuationValues(ar, prefix, step, [np.full((NB_SIMUL, 3), values_level)] * 2,
                                      [np.full((NB_SIMUL, 2), control_level)], regressor)


def test_records_are_named_by_prefix_and_found_by_step(archive_name, regressor):
    ar = archive.BinaryFileArchive(archive_name, "w+")
    for step in (0, 12, -3, -1):
        dump(ar, regressor, "opt", step)
    assert ar.getNamesForGridAndRegressedValue(".*") == ["optControl", "optValues"]
    for step in (0, 12, -3, -1):
        values = ar.readGridAndRegressedValue(step, "optValues")
        controls = ar.readGridAndRegressedValue(step, "optControl")
        assert len(values) == 2 and len(controls) == 1
        assert values[0].getGrid().getNbPoints() == 3
        assert controls[0].getGrid().getNbPoints() == 2
        assert values[1].getValue(np.array([1.5]), np.array([0.2])) == pytest.approx(1.0)
        assert controls[0].getValue(np.array([0.5]), np.array([0.2])) == pytest.approx(-4.0)


def test_simulation_reads_the_first_of_two_dumps(archive_name, regressor):
    ar = archive.BinaryFileArchive(archive_name, "w+")
    dump(ar, regressor, "twice", 5, values_level=1.0)
    dump(ar, regressor, "twice", 5, values_level=2.0)
    seen = []

    class Recorder(KnownPython):
        def stepSimulate(self, grid, continuation, state, phi):
            seen.append([c.getValue(np.array([1.0]), np.array([0.0])) for c in continuation])

    step = dp.SimulateStepRegression(ar, 5, "twice", line_grid(3), Recorder())
    step.oneStep([dp.StateWithStocks(0, np.zeros(1), np.zeros(1))], np.zeros((1, 1)))
    assert seen == [pytest.approx([1.0, 1.0])]


@pytest.mark.parametrize("step_class", [dp.SimulateStepRegression, dp.SimulateStepRegressionControl],
                         ids=["values", "controls"])
def test_never_dumped_step_raises_index_error(step_class, archive_name, regressor):
    ar = archive.BinaryFileArchive(archive_name, "w+")
    dump(ar, regressor, "opt", 1)
    record = "Values" if step_class is dp.SimulateStepRegression else "Control"
    for step, prefix in ((2, "opt"), (1, "other")):
        with pytest.raises(IndexError) as raised:
            step_class(ar, step, prefix, line_grid(3), KnownPython())
        assert str(raised.value) == ('In gs::AbsReference::id: no record named "%s" in category "%d" of type '
                                     'std::vector<Murvex::GridAndRegressedValue> in archive "%s"'
                                     % (prefix + record, step, archive_name))


def test_control_step_needs_a_control_record(archive_name, regressor):
    ar = archive.BinaryFileArchive(archive_name, "w+")
    ar.dumpGridAndRegressedValue("onlyValues", 4, [np.ones((NB_SIMUL, 3))], regressor, line_grid(3))
    dp.SimulateStepRegression(ar, 4, "only", line_grid(3), KnownPython())
    with pytest.raises(IndexError, match=r'^In gs::AbsReference::id: no record named "onlyControl" in category "4" '):
        dp.SimulateStepRegressionControl(ar, 4, "only", line_grid(3), KnownPython())


@pytest.mark.parametrize("make", [reg.LocalSameSizeConstRegression, reg.LocalSameSizeLinearRegression],
                         ids=["const", "linear"])
def test_same_size_regressors_run_through_the_steps_and_the_archive(make, archive_name, rng):
    particles = rng.uniform(-0.5, 1.5, size=(1, NB_SIMUL))
    regressor = make(False, particles, np.zeros(1), np.full(1, 0.5), int32(2))
    prior = [np.outer(np.sin(3.0 * particles[0]), np.ones(3)) + np.arange(3.0)]
    optimizer = KnownPython(1, 1)
    transition = dp.TransitionStepRegressionDP(line_grid(2), line_grid(3), optimizer)
    _, controls = transition.oneStep(prior, regressor)
    continuation = optimizer.seen[0][2][0]
    np.testing.assert_allclose(continuation.getAllSimulations(np.array([1.0])),
                               regressor.getAllSimulations(prior[0][:, 1]), atol=1e-12)
    ar = archive.BinaryFileArchive(archive_name, "w+")
    transition.dumpContinuationValues(ar, "cells", 3, prior, controls, regressor)
    seen = []

    class Recorder(KnownPython):
        def stepSimulate(self, grid, continuations, state, phi):
            seen.append(continuations[0].getValue(np.array([1.0]), state.getStochasticRealization().ravel()))

    coordinates = [0.2, 0.7, 1.2, -0.1]  # the last two lie outside the grid [0, 1)
    given = [dp.StateWithStocks(0, np.zeros(1), np.array([x])) for x in coordinates]
    dp.SimulateStepRegression(ar, 3, "cells", line_grid(3), Recorder()).oneStep(given, np.zeros((1, 4)))
    coefficients = regressor.getCoordBasisFunction(prior[0][:, 1])[:, 0]
    expected = [regressor.getValue(np.array([x]), coefficients) for x in coordinates]
    assert seen == pytest.approx(expected, abs=1e-12)
    assert seen[2:] == [0.0, 0.0]


class ZeroRegression(reg.BaseRegression):
    """A regressor written in Python: no serializer knows its class. Such a
    regressor holds no particles of the library's, so its arrays have no row."""

    def getNumberOfFunction(self):
        return 1

    def getCoordBasisFunctionMultiple(self, values):
        return np.zeros((values.shape[0], 1))


def test_dump_refuses_an_unstorable_regressor_before_any_record(archive_name, regressor):
    ar = archive.BinaryFileArchive(archive_name, "w+")
    dump(ar, regressor, "fine", 0)
    transition = dp.TransitionStepRegressionDP(line_grid(2), line_grid(3), KnownPython(1, 1))
    with pytest.raises(ValueError, match=r"^In gs::DefaultReaderWriter::write: serialization wrapper for class .* "
                                         r"is not registered$"):
        transition.dumpContinuationValues(ar, "bad", 0, [np.zeros((0, 3))], [np.zeros((0, 2))], ZeroRegression())
    assert ar.getNamesForGridAndRegressedValue(".*") == ["fineControl", "fineValues"]


# --------------------------------------------------------- forward steps


def states(nb):
    return [dp.StateWithStocks(i, np.array([0.5 * i]), np.array([float(i)])) for i in range(nb)]


@pytest.mark.parametrize("make", [lambda: native.KnownOptimizer(1, 1, NB_SIMUL), KnownPython],
                         ids=["native", "python"])
@pytest.mark.parametrize("step_class, extra", [(dp.SimulateStepRegression, 0.0),
                                               (dp.SimulateStepRegressionControl, 0.5)],
                         ids=["values", "controls"])
def test_simulation_returns_new_states_and_leaves_inputs_unchanged(make, step_class, extra, archive_name,
                                                                   regressor):
    ar = archive.BinaryFileArchive(archive_name, "w+")
    dump(ar, regressor, "sim", 0)
    given = states(7)
    phi = np.zeros((2, 7))
    moved, new_phi = step_class(ar, 0, "sim", line_grid(3), make()).oneStep(given, phi)
    assert [s.getRegime() for s in given] == list(range(7))
    assert [s.getPtStock()[0, 0] for s in given] == [0.5 * i for i in range(7)]
    np.testing.assert_array_equal(phi, np.zeros((2, 7)))
    assert all(m is not g for m, g in zip(moved, given))
    assert [s.getRegime() for s in moved] == list(range(1, 8))
    assert [s.getPtStock()[0, 0] for s in moved] == [0.5 * i + 1.0 for i in range(7)]
    np.testing.assert_array_equal(new_phi[0], np.arange(7) + extra)
    np.testing.assert_array_equal(new_phi[1], np.zeros(7))


def test_simulation_edge_cases(archive_name, regressor):
    ar = archive.BinaryFileArchive(archive_name, "w+")
    dump(ar, regressor, "sim", 0)
    step = dp.SimulateStepRegression(ar, 0, "sim", line_grid(3), KnownPython())
    moved, phi = step.oneStep([], np.full((1, 2), 3.0))
    assert moved == []
    np.testing.assert_array_equal(phi, np.full((1, 2), 3.0))
    with pytest.raises(ValueError, match=r"^In SimulateStepRegression::oneStep: the function values have 2 "
                                         r"columns for 3 states$"):
        step.oneStep(states(3), np.zeros((1, 2)))
    with pytest.raises(TypeError):
        step.oneStep(tuple(states(2)), np.zeros((1, 2)))


class FailingSimulation(KnownPython):
    def stepSimulate(self, grid, continuation, state, phi):
        if state.getRegime() == 2:
            raise RuntimeError("state %d refused" % state.getRegime())
        super().stepSimulate(grid, continuation, state, phi)


def test_simulation_error_reaches_the_caller(archive_name, regressor):
    ar = archive.BinaryFileArchive(archive_name, "w+")
    dump(ar, regressor, "sim", 0)
    step = dp.SimulateStepRegression(ar, 0, "sim", line_grid(3), FailingSimulation())
    with pytest.raises(RuntimeError, match=r"^state 2 refused$"):
        step.oneStep(states(5), np.zeros((1, 5)))


class Tampering(KnownPython):
    """Records what every path is given, keeps it, then changes it with `tamper`."""

    def __init__(self, tamper):
        super().__init__()
        self.tamper = tamper
        self.given = []
        self.kept = []
        self.ended = []

    def stepSimulate(self, grid, continuation, state, phi):
        self.given.append(([c.getValue(np.array([1.0]), np.array([0.0])) for c in continuation], phi.tolist(),
                           state.getRegime(), state.getPtStock().shape))
        super().stepSimulate(grid, continuation, state, phi)
        self.kept.append((grid, continuation, state, phi))
        self.tamper(grid, continuation, state, phi, self)
        self.ended.append(held(state, phi))


def held(state, phi):
    """What a state and a phi hold: regime, stock levels, and phi's bytes read as float64 whatever its dtype."""
    return state.getRegime(), state.getPtStock().ravel().tolist(), np.ravel(phi).view(np.float64).tolist()


TAMPERINGS = {
    "keeps_everything": lambda grid, continuation, state, phi, optimizer: None,
    "clears_the_list": lambda grid, continuation, state, phi, optimizer: continuation.clear(),
    "replaces_an_item": lambda grid, continuation, state, phi, optimizer: continuation.__setitem__(0, None),
    "reinitialises_an_item": lambda grid, continuation, state, phi, optimizer: continuation[1].__init__(
        reg.LocalLinearRegression(False, np.zeros((1, 3)), int32(1))),
    "reshapes_phi": lambda grid, continuation, state, phi, optimizer: setattr(phi, "shape", (2, 1)),
    "rebinds_its_method": lambda grid, continuation, state, phi, optimizer: setattr(
        optimizer, "stepSimulate", None),
    "makes_phi_read_only": lambda grid, continuation, state, phi, optimizer: setattr(phi.flags, "writeable", False),
    "retypes_phi": lambda grid, continuation, state, phi, optimizer: setattr(phi, "dtype", np.int64),
    "reshapes_the_state": lambda grid, continuation, state, phi, optimizer: state.setPtStock(np.zeros(3)),
}


@pytest.mark.parametrize("tamper", TAMPERINGS.values(), ids=list(TAMPERINGS))
def test_every_path_gets_intact_arguments_that_python_may_keep(tamper, archive_name, regressor):
    ar = archive.BinaryFileArchive(archive_name, "w+")
    dump(ar, regressor, "sim", 0)
    optimizer = Tampering(tamper)
    moved, phi = dp.SimulateStepRegression(ar, 0, "sim", line_grid(3), optimizer).oneStep(states(4), np.zeros((2, 4)))
    assert optimizer.given == [([pytest.approx(1.0)] * 2, [0.0, 0.0], i, (1, 1)) for i in range(4)]
    np.testing.assert_array_equal(phi[0], np.arange(4))
    assert [s.getRegime() for s in moved] == [1, 2, 3, 4]
    del moved, phi, ar
    for grid, continuation, state, kept_phi in optimizer.kept:
        assert grid.getNbPoints() == 3
        for item in continuation:
            assert item is None or item.getRegressor() is not None
    # Each kept state and phi still holds what its own path ended with.
    assert [held(state, kept_phi) for _, _, state, kept_phi in optimizer.kept] == optimizer.ended
    assert [regime for regime, _, _ in optimizer.ended] == [1, 2, 3, 4]


class Keeping(KnownPython):
    """Keeps the state and phi of the paths `keep` picks (a path is numbered by its realisation); with `scribble`,
    writes every kept one at the start of each later call."""

    def __init__(self, keep, scribble):
        super().__init__()
        self.keep, self.scribble = keep, scribble
        self.kept = []

    def stepSimulate(self, grid, continuation, state, phi):
        if self.scribble:
            for _, kept_state, kept_phi in self.kept:
                kept_state.setRegime(-98)
                kept_state.setPtStock(np.array([-2.5]))
                kept_phi[:] = -98.0
        path = int(state.getStochasticRealization()[0, 0])
        super().stepSimulate(grid, continuation, state, phi)
        if self.keep(path):
            self.kept.append((path, state, phi))


KEPT_PATHS = {"every_path": lambda path: True, "every_other_path": lambda path: path % 2 == 1,
              "the_first_path": lambda path: path == 0}


@pytest.mark.parametrize("scribble", [False, True], ids=["kept", "kept_and_written_later"])
@pytest.mark.parametrize("keep", KEPT_PATHS.values(), ids=list(KEPT_PATHS))
@pytest.mark.parametrize("step_class, extra", [(dp.SimulateStepRegression, 0.0),
                                               (dp.SimulateStepRegressionControl, 0.5)],
                         ids=["values", "controls"])
def test_a_kept_state_or_phi_holds_its_own_path_and_reaches_no_other(step_class, extra, keep, scribble,
                                                                     archive_name, regressor):
    ar = archive.BinaryFileArchive(archive_name, "w+")
    dump(ar, regressor, "sim", 0)
    optimizer = Keeping(keep, scribble)
    moved, phi = step_class(ar, 0, "sim", line_grid(3), optimizer).oneStep(states(6), np.zeros((2, 6)))
    assert [s.getRegime() for s in moved] == list(range(1, 7))
    assert [s.getPtStock()[0, 0] for s in moved] == [0.5 * i + 1.0 for i in range(6)]
    np.testing.assert_array_equal(phi, [np.arange(6) + extra, np.zeros(6)])
    assert [path for path, _, _ in optimizer.kept] == [i for i in range(6) if keep(i)]
    assert len({id(state) for _, state, _ in optimizer.kept}) == len(optimizer.kept)
    for path, state, kept_phi in [] if scribble else optimizer.kept:
        assert held(state, kept_phi) == (path + 1, [0.5 * path + 1.0], [path + extra, 0.0])


def test_a_state_or_phi_kept_by_weak_reference_is_not_handed_again(archive_name, regressor):
    ar = archive.BinaryFileArchive(archive_name, "w+")
    dump(ar, regressor, "sim", 0)
    refs, alive = [], []

    class WeakKeeping(KnownPython):
        def stepSimulate(self, grid, continuation, state, phi):
            alive.append([ref() is not None for ref in refs])
            super().stepSimulate(grid, continuation, state, phi)
            refs.extend([weakref.ref(state), weakref.ref(phi)])

    _, phi = dp.SimulateStepRegression(ar, 0, "sim", line_grid(3), WeakKeeping()).oneStep(states(3), np.zeros((2, 3)))
    # Handed again, an earlier path's object would be alive, showing this path's values.
    assert alive == [[], [False] * 2, [False] * 4]
    np.testing.assert_array_equal(phi[0], np.arange(3))


def test_phi_shrunk_in_place_is_refused(archive_name, regressor):
    ar = archive.BinaryFileArchive(archive_name, "w+")
    dump(ar, regressor, "sim", 0)
    optimizer = Tampering(lambda grid, continuation, state, phi, optimizer: phi.resize(1, refcheck=False))
    step = dp.SimulateStepRegression(ar, 0, "sim", line_grid(3), optimizer)
    with pytest.raises(ValueError, match=r"^In OptimizerDPBaseWrap::stepSimulate: phi no longer holds its 2 "
                                         r"float64 values$"):
        step.oneStep(states(2), np.zeros((2, 2)))


# ------------------------------------------------------- American put

S0, STRIKE, RATE, SIGMA, MATURITY, NB_DATES = 100.0, 100.0, 0.05, 0.2, 1.0, 50


def bermudan_put_by_finite_differences():
    """Crank-Nicolson on the log price, exercise at the NB_DATES dates k T / NB_DATES."""
    nb_x, steps_per_date = 801, 20
    half_width = 6.0 * SIGMA * np.sqrt(MATURITY)
    x = np.log(S0) + np.linspace(-half_width, half_width, nb_x)
    dx = x[1] - x[0]
    dt = MATURITY / NB_DATES / steps_per_date
    drift = RATE - 0.5 * SIGMA**2
    low = 0.5 * SIGMA**2 / dx**2 - 0.5 * drift / dx
    high = 0.5 * SIGMA**2 / dx**2 + 0.5 * drift / dx
    operator = np.diag(np.full(nb_x, -SIGMA**2 / dx**2 - RATE)) + np.diag(np.full(nb_x - 1, low), -1) \
        + np.diag(np.full(nb_x - 1, high), 1)
    operator[0, :] = 0.0
    operator[-1, :] = 0.0
    identity = np.eye(nb_x)
    step = np.linalg.solve(identity - 0.5 * dt * operator, identity + 0.5 * dt * operator)
    pay_off = np.maximum(STRIKE - np.exp(x), 0.0)
    value = pay_off.copy()
    for date in range(NB_DATES, 0, -1):
        for _ in range(steps_per_date):
            value = step @ value
        if date > 1:
            value = np.maximum(value, pay_off)
    return float(np.interp(np.log(S0), x, value))


def price_paths(rng, nb_simul):
    """Geometric Brownian motion at the dates 0, dt, ..., T: array (NB_DATES + 1, nb_simul)."""
    dt = MATURITY / NB_DATES
    increments = (RATE - 0.5 * SIGMA**2) * dt + SIGMA * np.sqrt(dt) * rng.standard_normal((NB_DATES, nb_simul))
    return S0 * np.exp(np.vstack([np.zeros(nb_simul), np.cumsum(increments, axis=0)]))


class PythonPut(dp.OptimizerDPBase):
    """The native AmericanPutOptimizer's backward rule written in Python."""

    def getNbRegime(self):
        return 1

    def getNbControl(self):
        return 1

    def stepOptimize(self, grid, point, cont_values, previous_values):
        spot = cont_values[0].getParticles()[0]
        pay_off = np.maximum(STRIKE - spot, 0.0)
        discount = np.exp(-RATE * MATURITY / NB_DATES)
        continuation = discount * cont_values[0].getAllSimulations(point)[:, 0]
        exercise = (pay_off > 0.0) & (pay_off >= continuation)
        values = np.where(exercise, pay_off, discount * previous_values[0][:, 0])
        return values[:, None], exercise[:, None].astype(float)


# Regressors of the put's particles at one date: cells of equal particle counts, and a fixed grid of equal cells
# over the prices (a path outside it, above 230 or below 30, has a continuation value of 0), and the kernel fit on a
# grid of one point per 100 particles.
PUT_REGRESSORS = {
    "local_linear": lambda mean_only, particles: reg.LocalLinearRegression(mean_only, particles, int32(8)),
    "same_size_linear": lambda mean_only, particles: reg.LocalSameSizeLinearRegression(
        mean_only, particles, np.array([30.0]), np.array([10.0]), int32(20)),
    "grid_kernel": lambda mean_only, particles: reg.LocalGridKernelRegression(mean_only, particles, 0.1, 0.01),
    "sparse_linear": lambda mean_only, particles: reg.SparseRegression(mean_only, particles, 4, np.ones(1), 1),
}


@pytest.mark.parametrize("make_regressor", PUT_REGRESSORS.values(), ids=list(PUT_REGRESSORS))
def test_american_put_brackets_the_finite_difference_price(rng, tmp_path, make_regressor):
    reference = bermudan_put_by_finite_differences()
    dt = MATURITY / NB_DATES
    grid = grids.RegularSpaceGrid(np.zeros(1), np.ones(1), int32(0))
    optimizer = native.AmericanPutOptimizer(STRIKE, RATE, dt)
    python_optimizer = PythonPut()
    paths = price_paths(rng, 20000)
    values = dp.FinalStepRegressionDP(grid, 1)._setItem_(lambda regime, point, spot: max(STRIKE - spot[0, 0], 0.0),
                                                         paths[-1][None, :])
    python_values = values
    ar = archive.BinaryFileArchive(str(tmp_path / "put"), "w+")
    for date in range(NB_DATES - 1, -1, -1):
        optimizer.setStep(date)
        regressor = make_regressor(date == 0, paths[date][None, :])
        transition = dp.TransitionStepRegressionDP(grid, grid, optimizer)
        new_values, controls = transition.oneStep(values, regressor)
        transition.dumpContinuationValues(ar, "put", date, values, controls, regressor)
        values = new_values
        python_values = dp.TransitionStepRegressionDP(grid, grid, python_optimizer).oneStep(python_values,
                                                                                           regressor)[0]
    np.testing.assert_allclose(python_values[0], values[0], rtol=1e-12)
    backward = values[0][:, 0]
    backward_value, backward_error = backward.mean(), backward.std() / np.sqrt(backward.size)

    fresh = price_paths(rng, 10000)
    moved = [dp.StateWithStocks(0, np.zeros(1), fresh[:, i]) for i in range(fresh.shape[1])]
    phi = np.zeros((2, fresh.shape[1]))
    for date in range(NB_DATES):
        optimizer.setStep(date)
        moved, phi = dp.SimulateStepRegression(ar, date, "put", grid, optimizer).oneStep(moved, phi)
    alive = phi[1] == 0.0
    phi[0, alive] = np.exp(-RATE * MATURITY) * np.maximum(STRIKE - fresh[-1, alive], 0.0)
    forward_value, forward_error = phi[0].mean(), phi[0].std() / np.sqrt(phi.shape[1])

    report = (f"reference {reference:.4f}, backward {backward_value:.4f} +- {backward_error:.4f}, "
              f"forward {forward_value:.4f} +- {forward_error:.4f}")
    assert abs(backward_value - reference) <= 0.01 * reference + 3.0 * backward_error, report
    assert abs(forward_value - reference) <= 0.01 * reference + 3.0 * forward_error, report
    assert forward_value - 3.0 * forward_error <= reference <= backward_value + 3.0 * backward_error, report


# ------------------------------------------------------- memory handed over

def test_results_outlive_their_makers_and_inputs_are_never_kept(rng):
    """Results go to NumPy without a copy and inputs are read in place: neither may be shared with the library."""
    import gc

    grid = line_grid()
    particles = rng.standard_normal((1, NB_SIMUL))
    regressor = reg.LocalLinearRegression(False, particles, int32(2))
    # C-ordered values, read where they lie by the regression.
    values = np.ascontiguousarray(np.outer(particles[0] + 2.0, np.arange(NB_POINTS) + 1.0))
    continuation = reg.ContinuationValue(grid, regressor, values)
    point = np.array([1.5])
    expected = continuation.getAllSimulations(point).copy()
    values[:] = -7.0
    particles[:] = 0.0
    np.testing.assert_array_equal(continuation.getAllSimulations(point), expected)

    step = dp.TransitionStepRegressionDP(grid, grid, native.KnownOptimizer(2, 1, NB_SIMUL))
    first_values, first_controls = step.oneStep(previous(), regressor)
    # The library's own arrays come back as previous values and are read in place.
    second_values, second_controls = step.oneStep(first_values, regressor)
    results = first_values + first_controls + second_values + second_controls + [expected]
    kept = [array.copy() for array in results]
    for i, a in enumerate(results):
        for b in results[i + 1:]:
            assert not np.shares_memory(a, b)
    first_values[0][:] = 123.0
    np.testing.assert_array_equal(second_values[0], kept[len(first_values) + len(first_controls)])

    simulations = continuation.getAllSimulations(point)
    coefficients = regressor.getCoordBasisFunction(np.ones(NB_SIMUL))
    del step, continuation, regressor, grid
    gc.collect()
    np.testing.assert_array_equal(simulations, expected)
    assert np.isfinite(coefficients).all()
    for array, copy in list(zip(results, kept))[1:]:
        np.testing.assert_array_equal(array, copy)
    simulations[:] = 0.0  # the caller's own memory
    assert simulations.sum() == 0.0
