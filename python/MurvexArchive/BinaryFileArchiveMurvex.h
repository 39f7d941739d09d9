#pragma once

// The class lives in the serialization layer, where C++ tests and the
// dynamic-programming module reach it without Boost.Python.
#include "serialization/BinaryFileArchiveMurvex.h"
