"""Binary archives of arrays, regressors, string vectors and continuation values.

An archive named ``name`` is two files: ``name + ".0.gsbd"`` (the data) and
``name + ".gsbmf"`` (the catalog of records). Every record has a name, a category and a type; the
methods taking a ``step`` use ``str(step)`` as the category. Import MurvexGrids,
MurvexReg and MurvexGlobal too: they register the conversions of arrays, grids
and regressors that these methods use.
"""

from typing import List

import numpy as np

import MurvexGrids
import MurvexReg


class BinaryFileArchive:
    """An archive on disk.

    ``BinaryFileArchive(name, mode)``: ``mode`` is "r" (read), "w" (write a new
    archive, emptying an old one), "a" (write, keeping the archive), "w+", "r+"
    or "a+" (read and write), optionally followed by options, each after a
    colon: "z=z" zlib or "z=b" bzip2 compression of the records, "cl=N"
    compression level (-1 to 9), "cm=N" minimum record size to compress,
    "cb=N" buffer size, "cat=i" catalog entries also in the data file. For
    example "w:z=z:cl=9".

    Raises ValueError for a None or empty ``name``, a None ``mode`` or a text
    holding a zero byte (before any file is made), and OSError with the
    archive's own reason when it cannot open (a missing file in mode "r", a
    short or corrupt header or catalog, a bad option, an unwritable
    directory, a catalog that points past the end of the data file, or
    another handle already writing the archive: the writable modes lock it,
    readers do not).

    Every name and category is refused with ValueError when it holds a zero
    byte. A dump is on disk (flushed) when it returns and survives the
    process being killed; after a dump that raised, the record is not there.
    """

    def __init__(self, name: str, mode: str) -> None: ...

    def getNamesForGridAndRegressedValue(self, pattern: str) -> List[str]:
        """Sorted, unique names of the stored continuation values whose name
        matches ``pattern`` as a whole, an ECMAScript regular expression
        without back-references. The time grows with the length of each name
        times the size of the pattern, so a complex pattern over many long
        names can be slow. Raises RuntimeError for an invalid pattern and
        ValueError for one longer than 1000 characters or repeating more than
        2000 elements once its counted repetitions are written out."""

    def dumpGridAndRegressedValue(self, name: str, step: int, values: List[np.ndarray],
                                  regressor: MurvexReg.BaseRegression, grid: MurvexGrids.SpaceGrid) -> None:
        """Stores one GridAndRegressedValue per array of ``values``; each array
        is (nbSimul x nbPoints): one row per simulation of ``regressor``, one
        column per point of ``grid``. Raises ValueError for other shapes or for
        a regressor or grid that cannot be stored (a Python subclass)."""

    def readGridAndRegressedValue(self, step: int, name: str) -> List[MurvexReg.GridAndRegressedValue]:
        """The continuation values stored under ``name`` and ``step`` (note:
        step first). Raises IndexError when there is no such record."""

    def dumpSome2DArray(self, name: str, step: int, array: np.ndarray) -> None:
        """Stores a 2-D float array."""

    def dumpSomeRegressor(self, name: str, step: int, regressor: MurvexReg.BaseRegression) -> None:
        """Stores a regressor of MurvexReg (not a Python subclass: ValueError)."""

    def dumpSomeStringVector(self, name: str, category: str, values: List[str]) -> None:
        """Stores a list of str (UTF-8) under ``name`` and ``category``. A str
        without a UTF-8 form (a lone surrogate) raises UnicodeEncodeError and
        nothing is stored."""

    def readSome2DArray(self, name: str, step: int) -> np.ndarray:
        """The 2-D float array stored under ``name`` and ``step``; IndexError
        when there is none."""

    def readSomeRegressor(self, name: str, step: int) -> MurvexReg.BaseRegression:
        """The regressor stored under ``name`` and ``step``, as an object of its
        MurvexReg class; IndexError when there is none."""

    def readSomeStringVector(self, name: str, category: str) -> List[str]:
        """The list of str stored under ``name`` and ``category``; IndexError
        when there is none."""


class StringArchive:
    """An archive in memory: ``StringArchive()``. It has no Python methods; it
    exists for C++ code that receives it."""

    def __init__(self) -> None: ...
