#pragma once

#include <boost/python/module.hpp>

#include "python/common/PythonGuards.h"

/// Declares an extension module that uses the library, followed by its body:
///
///     MURVEX_PYTHON_MODULE(MurvexGrids) {
///         ...
///     }
///
/// Each module holds its own copy of the library, so each must install the
/// parallel-section hooks (the library's loops then release the interpreter
/// lock, which a Python object called from a worker needs) and the translator
/// of Python errors; this does both before the body runs. Every module of the
/// library and every module built on it is declared this way.
#define MURVEX_PYTHON_MODULE(name)                 \
    static void murvexModuleBody_##name();         \
    BOOST_PYTHON_MODULE(name) {                    \
        ::Murvex::python::installPythonHooks();    \
        murvexModuleBody_##name();                 \
    }                                              \
    static void murvexModuleBody_##name()
