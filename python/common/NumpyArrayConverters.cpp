#include "python/common/NumpyArrayConverters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

#include <boost/python.hpp>
#include <boost/python/numpy.hpp>

// The NumPy C API table lives in this file only; each module that links this
// library gets its own copy, filled by `registerEigenArrayConverters`.
#define PY_ARRAY_UNIQUE_SYMBOL MURVEX_PyArray_API
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include "common/HugePages.h"
#include "common/ParallelFor.h"
#include "python/common/ConverterRegistry.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

template <typename T>
struct ArrayTraits;

template <>
struct ArrayTraits<Eigen::ArrayXXd> {
    static constexpr int typeNum = NPY_DOUBLE;
    static constexpr bool column = false;
};
template <>
struct ArrayTraits<Eigen::ArrayXd> {
    static constexpr int typeNum = NPY_DOUBLE;
    static constexpr bool column = true;
};
template <>
struct ArrayTraits<Eigen::ArrayXi> {
    static constexpr int typeNum = NPY_INT;
    static constexpr bool column = true;
};
template <>
struct ArrayTraits<Eigen::MatrixXd> {
    static constexpr int typeNum = NPY_DOUBLE;
    static constexpr bool column = false;
};
template <>
struct ArrayTraits<ArrayXb> {
    static constexpr int typeNum = NPY_BOOL;
    static constexpr bool column = true;
};

static_assert(sizeof(int) == 4 && sizeof(bool) == 1, "NumPy element sizes");

/// NumPy's array of the member's type made from `obj` (at most two
/// dimensions, column-major, aligned), or null with the Python error set.
PyObject* asNumpyArray(PyObject* obj, int typeNum) {
    PyArray_Descr* descr = PyArray_DescrFromType(typeNum); // stolen below
    return PyArray_FromAny(obj, descr, 0, 2, NPY_ARRAY_F_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr);
}

/// A column member takes 0-d, 1-d and (n, 1) arrays only.
bool hasAcceptedShape(PyArrayObject* array, bool column) {
    const int nd = PyArray_NDIM(array);
    if (nd > 2) {
        return false;
    }
    return !(column && nd == 2 && PyArray_DIM(array, 1) != 1);
}

/// `obj` itself when it is an ndarray, else NumPy's array of it in the
/// element type NumPy picks (at most two dimensions); null, with the Python
/// error set, when NumPy cannot make one.
bp::handle<> ownNumpyArray(PyObject* obj) {
    if (PyArray_Check(obj)) {
        return bp::handle<>(bp::borrowed(obj));
    }
    return bp::handle<>(bp::allow_null(PyArray_FromAny(obj, nullptr, 0, 2, 0, nullptr)));
}

/// The int32 member takes numbers of any type (and booleans): integers are
/// converted by value in `convertIntegers`, which refuses the others with a
/// clear error rather than leaving the binding layer's argument mismatch.
bool isNumberArray(PyObject* obj, bool column) {
    const bp::handle<> own = ownNumpyArray(obj);
    if (!own) {
        PyErr_Clear();
        return false;
    }
    PyArrayObject* array = reinterpret_cast<PyArrayObject*>(own.get());
    return hasAcceptedShape(array, column) && PyTypeNum_ISNUMBER(PyArray_TYPE(array));
}

/// NumPy's own decision, without keeping a converted array: an ndarray is
/// judged on its metadata (the cast rule NumPy applies without forced
/// casting), anything else is converted once and dropped.
bool isConvertible(PyObject* obj, int typeNum, bool column) {
    // NumPy makes a number of None (NaN) and of a numeric text; neither is an array.
    if (obj == Py_None || PyUnicode_Check(obj) || PyBytes_Check(obj)) {
        return false;
    }
    if (typeNum == NPY_INT) {
        return isNumberArray(obj, column);
    }
    if (PyArray_Check(obj)) {
        PyArrayObject* array = reinterpret_cast<PyArrayObject*>(obj);
        if (!hasAcceptedShape(array, column)) {
            return false;
        }
        PyArray_Descr* descr = PyArray_DescrFromType(typeNum);
        const bool castable = PyArray_CanCastArrayTo(array, descr, NPY_SAFE_CASTING) != 0;
        Py_DECREF(descr);
        return castable;
    }
    PyObject* converted = asNumpyArray(obj, typeNum);
    if (converted == nullptr) {
        PyErr_Clear();
        return false;
    }
    const bool accepted = hasAcceptedShape(reinterpret_cast<PyArrayObject*>(converted), column);
    Py_DECREF(converted);
    return accepted;
}

/// Rows and columns of the library array made from `array`.
void librarySizes(PyArrayObject* array, bool column, Eigen::Index& rows, Eigen::Index& cols) {
    const int nd = PyArray_NDIM(array);
    if (column) {
        rows = nd == 0 ? 1 : PyArray_DIM(array, 0);
        cols = 1;
    } else if (nd == 0) {
        rows = 1;
        cols = 1;
    } else if (nd == 1) {
        rows = 1;
        cols = PyArray_DIM(array, 0);
    } else {
        rows = PyArray_DIM(array, 0);
        cols = PyArray_DIM(array, 1);
    }
}

/// Sizes `target` from the converted array and copies its elements (both are
/// column-major).
template <typename T>
void fill(PyArrayObject* array, T& target) {
    Eigen::Index rows = 0;
    Eigen::Index cols = 0;
    librarySizes(array, ArrayTraits<T>::column, rows, cols);
    target.resize(rows, cols);
    if (target.size() > 0) {
        std::memcpy(target.data(), PyArray_DATA(array), sizeof(typename T::Scalar) * static_cast<size_t>(target.size()));
    }
}

/// Sets the Python error `type` with `message` and leaves by the binding layer's exception.
[[noreturn]] void raisePython(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw bp::error_already_set();
}

/// The text of a Python object, for a message.
std::string textOf(PyObject* obj) {
    bp::handle<> text(PyObject_Str(obj));
    const char* utf8 = PyUnicode_AsUTF8(text.get());
    if (utf8 == nullptr) bp::throw_error_already_set();
    return utf8;
}

/// Raises OverflowError when `extreme` (a minimum or maximum) is outside int32.
void requireInt32(PyObject* extreme) {
    bp::handle<> value(bp::allow_null(extreme));
    if (!value) bp::throw_error_already_set();
    bp::handle<> integer(PyNumber_Index(value.get()));
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
    if (overflow != 0 || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max())
        raisePython(PyExc_OverflowError, "In an int32 array argument: value " + textOf(value.get()) +
                                       " does not fit in int32, expected -2147483648 to 2147483647");
}

/// Integers of any type, or booleans, as a new int32 array, the way a list
/// of Python ints becomes one: by value, each value within int32 (else
/// OverflowError). Numbers that are not integers raise TypeError; an empty
/// input holds no value and gives an empty array.
bp::handle<> convertIntegers(PyObject* obj) {
    const bp::handle<> own = ownNumpyArray(obj);
    if (!own) bp::throw_error_already_set();
    PyArrayObject* array = reinterpret_cast<PyArrayObject*>(own.get());
    const int type = PyArray_TYPE(array);
    if (PyArray_SIZE(array) > 0) {
        if (!PyTypeNum_ISINTEGER(type) && !PyTypeNum_ISBOOL(type))
            raisePython(PyExc_TypeError, "In an int32 array argument: " +
                                       textOf(reinterpret_cast<PyObject*>(PyArray_DESCR(array))) +
                                       " values, expected integers that fit in int32");
        PyArray_Descr* int32 = PyArray_DescrFromType(NPY_INT);
        const bool safe = PyArray_CanCastArrayTo(array, int32, NPY_SAFE_CASTING) != 0;
        Py_DECREF(int32);
        if (!safe) {
            requireInt32(PyArray_Min(array, NPY_MAXDIMS, nullptr));
            requireInt32(PyArray_Max(array, NPY_MAXDIMS, nullptr));
        }
    }
    PyObject* converted = PyArray_FromAny(own.get(), PyArray_DescrFromType(NPY_INT), 0, 2,
                                          NPY_ARRAY_F_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_FORCECAST, nullptr);
    if (converted == nullptr) bp::throw_error_already_set();
    return bp::handle<>(converted);
}

/// The converted array of a conversion whose check succeeded, owned.
bp::handle<> convertAgain(PyObject* obj, int typeNum) {
    if (typeNum == NPY_INT) {
        return convertIntegers(obj);
    }
    PyObject* converted = asNumpyArray(obj, typeNum);
    if (converted == nullptr) {
        bp::throw_error_already_set();
    }
    return bp::handle<>(converted);
}

/// Side of the square tiles a strided copy walks, so that the rows read and
/// written by a tile stay in the first-level cache.
constexpr npy_intp kCopyTile = 64;

/// Elements from which a copy runs on several threads.
constexpr Eigen::Index kParallelCopySize = Eigen::Index(1) << 18;

/// Sizes `target` from `obj` and copies its elements in one pass when `obj`
/// is an ndarray of the member's element type, native and aligned, whatever
/// its strides (a C-ordered array is transposed on the way); anything else
/// is converted by NumPy first. A large target is advised huge pages before
/// its first write.
template <typename T>
void fillFrom(PyObject* obj, T& target) {
    using Scalar = typename T::Scalar;
    PyArrayObject* array = PyArray_Check(obj) ? reinterpret_cast<PyArrayObject*>(obj) : nullptr;
    if (array == nullptr || PyArray_TYPE(array) != ArrayTraits<T>::typeNum || !PyArray_ISNOTSWAPPED(array) ||
        !PyArray_ISALIGNED(array) || PyArray_NDIM(array) > 2) {
        bp::handle<> converted = convertAgain(obj, ArrayTraits<T>::typeNum);
        fill(reinterpret_cast<PyArrayObject*>(converted.get()), target);
        return;
    }
    Eigen::Index rows = 0;
    Eigen::Index cols = 0;
    librarySizes(array, ArrayTraits<T>::column, rows, cols);
    // Byte steps between rows and between columns of the library array.
    const int nd = PyArray_NDIM(array);
    const npy_intp rowStep = nd == 2 || (nd == 1 && ArrayTraits<T>::column) ? PyArray_STRIDE(array, 0) : 0;
    const npy_intp colStep =
        nd == 2 ? PyArray_STRIDE(array, 1) : (nd == 1 && !ArrayTraits<T>::column ? PyArray_STRIDE(array, 0) : 0);
    target.resize(rows, cols);
    if (target.size() == 0)
        return;
    adviseHugePages(target.data(), sizeof(Scalar) * static_cast<std::size_t>(target.size()));
    const char* source = PyArray_BYTES(array);
    Scalar* out = target.data();
    const npy_intp elementSize = sizeof(Scalar);
    const bool contiguous = (rows == 1 || rowStep == elementSize) && (cols == 1 || colStep == elementSize * rows);
    // Tile by tile, along the dimension the source steps through fastest.
    const bool alongRows = std::abs(rowStep) <= std::abs(colStep);
    const auto copyRectangle = [&](npy_intp iBegin, npy_intp iEnd, npy_intp jBegin, npy_intp jEnd) {
        if (contiguous) {
            // Whole columns, or part of the one row.
            const npy_intp first = rows == 1 ? jBegin : jBegin * rows;
            const npy_intp last = rows == 1 ? jEnd : jEnd * rows;
            std::memcpy(out + first, source + first * elementSize, sizeof(Scalar) * static_cast<std::size_t>(last - first));
            return;
        }
        for (npy_intp j0 = jBegin; j0 < jEnd; j0 += kCopyTile) {
            const npy_intp j1 = std::min<npy_intp>(jEnd, j0 + kCopyTile);
            for (npy_intp i0 = iBegin; i0 < iEnd; i0 += kCopyTile) {
                const npy_intp i1 = std::min<npy_intp>(iEnd, i0 + kCopyTile);
                if (alongRows) {
                    for (npy_intp j = j0; j < j1; ++j)
                        for (npy_intp i = i0; i < i1; ++i)
                            out[i + j * rows] = *reinterpret_cast<const Scalar*>(source + i * rowStep + j * colStep);
                } else {
                    for (npy_intp i = i0; i < i1; ++i)
                        for (npy_intp j = j0; j < j1; ++j)
                            out[i + j * rows] = *reinterpret_cast<const Scalar*>(source + i * rowStep + j * colStep);
                }
            }
        }
    };
    if (target.size() < kParallelCopySize) {
        copyRectangle(0, rows, 0, cols);
        return;
    }
    // A large array is copied by bands of whole tiles on several threads,
    // across its longer side (whole columns when contiguous); every element
    // is written once, by one thread.
    const bool byColumns = contiguous || cols >= rows;
    const npy_intp length = byColumns ? cols : rows;
    const npy_intp width = byColumns ? rows : cols;
    const npy_intp band = std::max<npy_intp>(
        1, (kParallelCopySize / 4 / std::max<npy_intp>(width, 1) + kCopyTile - 1) / kCopyTile) * kCopyTile;
    parallelFor((length + band - 1) / band, 0, [&](int, npy_intp k) {
        const npy_intp first = k * band;
        const npy_intp last = std::min(length, first + band);
        if (byColumns)
            copyRectangle(0, rows, first, last);
        else
            copyRectangle(first, last, 0, cols);
    });
}

template <typename T>
PyObject* toNumpy(const T& array) {
    npy_intp dims[2] = {static_cast<npy_intp>(array.rows()), static_cast<npy_intp>(array.cols())};
    PyObject* result = PyArray_New(&PyArray_Type, 2, dims, ArrayTraits<T>::typeNum, nullptr, nullptr, 0,
                                   NPY_ARRAY_F_CONTIGUOUS, nullptr);
    if (result == nullptr) {
        bp::throw_error_already_set();
    }
    if (array.size() > 0) {
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(result)), array.data(),
                    sizeof(typename T::Scalar) * static_cast<size_t>(array.size()));
    }
    return result;
}

// Every module links its own copy of this file; the name tells them apart
// from other capsules and is the same in all of them.
template <typename T>
struct OwnerName;
template <>
struct OwnerName<Eigen::ArrayXXd> {
    static constexpr const char* value = "Murvex.ArrayXXd";
};
template <>
struct OwnerName<Eigen::ArrayXd> {
    static constexpr const char* value = "Murvex.ArrayXd";
};
template <>
struct OwnerName<Eigen::ArrayXi> {
    static constexpr const char* value = "Murvex.ArrayXi";
};
template <>
struct OwnerName<Eigen::MatrixXd> {
    static constexpr const char* value = "Murvex.MatrixXd";
};
template <>
struct OwnerName<ArrayXb> {
    static constexpr const char* value = "Murvex.ArrayXb";
};

template <typename T>
void releaseOwner(PyObject* capsule) {
    delete static_cast<std::shared_ptr<T>*>(PyCapsule_GetPointer(capsule, OwnerName<T>::value));
}

/// A writable NumPy array on the memory of `array`, which the new array's
/// base keeps alive.
template <typename T>
PyObject* wrapOwned(std::shared_ptr<T> array) {
    npy_intp dims[2] = {static_cast<npy_intp>(array->rows()), static_cast<npy_intp>(array->cols())};
    void* data = array->data();
    auto* kept = new std::shared_ptr<T>(std::move(array));
    PyObject* owner = PyCapsule_New(kept, OwnerName<T>::value, &releaseOwner<T>);
    if (owner == nullptr) {
        delete kept;
        bp::throw_error_already_set();
    }
    PyObject* result = PyArray_New(&PyArray_Type, 2, dims, ArrayTraits<T>::typeNum, nullptr, data, 0,
                                   NPY_ARRAY_F_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_WRITEABLE, nullptr);
    if (result == nullptr) {
        Py_DECREF(owner);
        bp::throw_error_already_set();
    }
    // Steals the reference to the owner, also on failure.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(result), owner) < 0) {
        Py_DECREF(result);
        bp::throw_error_already_set();
    }
    return result;
}

// A module may call the helpers below directly (the archive module does)
// without having registered converters, so its copy of the NumPy table may
// still be empty.
void ensureNumpyApi() {
    if (MURVEX_PyArray_API == nullptr && _import_array() < 0) {
        bp::throw_error_already_set();
    }
}

void initialiseNumpy() {
    // Boost.NumPy's scalar converters are left out: they would be appended
    // again by every module that initialises NumPy.
    bp::numpy::initialize(false);
    if (_import_array() < 0) {
        bp::throw_error_already_set();
    }
}

} // namespace

bp::object columnCopyToNumpy(Eigen::Ref<const Eigen::ArrayXd> column) {
    ensureNumpyApi();
    npy_intp size = static_cast<npy_intp>(column.size());
    PyObject* result = PyArray_SimpleNew(1, &size, NPY_DOUBLE);
    if (result == nullptr) {
        bp::throw_error_already_set();
    }
    if (size > 0) {
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(result)), column.data(),
                    sizeof(double) * static_cast<size_t>(size));
    }
    return bp::object(bp::handle<>(result));
}

bool refillColumnOfNumpy(const bp::object& array, const void* data, Eigen::Ref<const Eigen::ArrayXd> column) {
    if (!PyArray_Check(array.ptr())) {
        return false;
    }
    auto* raw = reinterpret_cast<PyArrayObject*>(array.ptr());
    const int flags = NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_WRITEABLE | NPY_ARRAY_OWNDATA;
    if (PyArray_NDIM(raw) != 1 || PyArray_DIM(raw, 0) != column.size() || PyArray_TYPE(raw) != NPY_DOUBLE ||
        PyArray_STRIDE(raw, 0) != static_cast<npy_intp>(sizeof(double)) || !PyArray_CHKFLAGS(raw, flags) ||
        PyArray_DATA(raw) != data) {
        return false;
    }
    if (column.size() > 0) {
        std::memcpy(PyArray_DATA(raw), column.data(), sizeof(double) * static_cast<size_t>(column.size()));
    }
    return true;
}

const void* dataOfNumpy(const bp::object& array) {
    return PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.ptr()));
}

bool copyColumnFromNumpy(const bp::object& array, Eigen::Ref<Eigen::ArrayXd> column) {
    // Python may have resized the array in place (refcheck=False) or changed
    // its dtype or shape: its bytes are read where they lie now.
    auto* raw = reinterpret_cast<PyArrayObject*>(array.ptr());
    const size_t nbBytes = sizeof(double) * static_cast<size_t>(column.size());
    if (!PyArray_Check(array.ptr()) || !PyArray_IS_C_CONTIGUOUS(raw) ||
        static_cast<size_t>(PyArray_NBYTES(raw)) < nbBytes) {
        return false;
    }
    if (nbBytes > 0) {
        std::memcpy(column.data(), PyArray_DATA(raw), nbBytes);
    }
    return true;
}

template <typename T>
void* EigenArrayFromNumpy<T>::convertible(PyObject* obj) {
    ensureNumpyApi();
    return isConvertible(obj, ArrayTraits<T>::typeNum, ArrayTraits<T>::column) ? obj : nullptr;
}

template <typename T>
void EigenArrayFromNumpy<T>::construct(PyObject* obj, bp::converter::rvalue_from_python_stage1_data* data) {
    void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<T>*>(data)->storage.bytes;
    T* target = new (storage) T();
    try {
        fillFrom(obj, *target);
    } catch (...) {
        target->~T();
        throw;
    }
    data->convertible = storage;
}

template <typename T>
void* SharedEigenArrayFromNumpy<T>::convertible(PyObject* obj) {
    return obj == Py_None ? obj : EigenArrayFromNumpy<T>::convertible(obj);
}

template <typename T>
void SharedEigenArrayFromNumpy<T>::construct(PyObject* obj, bp::converter::rvalue_from_python_stage1_data* data) {
    void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<std::shared_ptr<T>>*>(data)->storage.bytes;
    if (obj == Py_None) {
        new (storage) std::shared_ptr<T>();
        data->convertible = storage;
        return;
    }
    auto target = std::make_shared<T>();
    fillFrom(obj, *target);
    new (storage) std::shared_ptr<T>(std::move(target));
    data->convertible = storage;
}

template <typename T>
PyObject* EigenArrayToNumpy<T>::convert(const T& array) {
    return toNumpy(array);
}

template <typename T>
const PyTypeObject* EigenArrayToNumpy<T>::get_pytype() {
    return &PyArray_Type;
}

template <typename T>
PyObject* SharedEigenArrayToNumpy<T>::convert(const std::shared_ptr<T>& array) {
    if (!array) {
        Py_RETURN_NONE;
    }
    return toNumpy(*array);
}

template <typename T>
const PyTypeObject* SharedEigenArrayToNumpy<T>::get_pytype() {
    return &PyArray_Type;
}

template <typename T>
PyObject* resultToPython(T&& array) {
    ensureNumpyApi();
    // An empty array has no buffer to share.
    if (array.size() == 0) {
        return toNumpy(array);
    }
    return wrapOwned(std::make_shared<T>(std::move(array)));
}

template <typename T>
PyObject* sharedResultToPython(const std::shared_ptr<T>& array) {
    ensureNumpyApi();
    if (!array) {
        Py_RETURN_NONE;
    }
    if (array.use_count() != 1 || array->size() == 0) {
        return toNumpy(*array);
    }
    return wrapOwned(array);
}

std::shared_ptr<Eigen::ArrayXXd> libraryArrayOf(PyObject* obj) {
    ensureNumpyApi();
    if (!PyArray_Check(obj)) {
        return nullptr;
    }
    PyArrayObject* array = reinterpret_cast<PyArrayObject*>(obj);
    PyObject* base = PyArray_BASE(array);
    if (base == nullptr || !PyCapsule_IsValid(base, OwnerName<Eigen::ArrayXXd>::value)) {
        return nullptr;
    }
    const auto& held = *static_cast<std::shared_ptr<Eigen::ArrayXXd>*>(
        PyCapsule_GetPointer(base, OwnerName<Eigen::ArrayXXd>::value));
    // A view made from the array (a slice, a transpose, a reshape) has the
    // array, not the owner, as its base; this one must be the whole array.
    if (PyArray_NDIM(array) != 2 || PyArray_DATA(array) != static_cast<void*>(held->data()) ||
        PyArray_DIM(array, 0) != held->rows() || PyArray_DIM(array, 1) != held->cols() ||
        PyArray_TYPE(array) != NPY_DOUBLE || !PyArray_IS_F_CONTIGUOUS(array)) {
        return nullptr;
    }
    return held;
}

void* ArrayViewFromNumpy::convertible(PyObject* obj) {
    return isConvertible(obj, NPY_DOUBLE, false) ? obj : nullptr;
}

void ArrayViewFromNumpy::construct(PyObject* obj, bp::converter::rvalue_from_python_stage1_data* data) {
    using Strided = Eigen::Map<const Eigen::ArrayXXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;
    void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<ArrayView>*>(data)->storage.bytes;
    // A float64 ndarray whose strides are whole, aligned elements is read
    // where it lies; the argument tuple keeps it alive during the call.
    if (PyArray_Check(obj)) {
        PyArrayObject* array = reinterpret_cast<PyArrayObject*>(obj);
        const int nd = PyArray_NDIM(array);
        const npy_intp elementSize = sizeof(double);
        const bool direct = PyArray_TYPE(array) == NPY_DOUBLE && PyArray_ISNOTSWAPPED(array) &&
                            PyArray_ISALIGNED(array) && nd >= 1 && nd <= 2;
        if (direct) {
            const npy_intp rows = nd == 2 ? PyArray_DIM(array, 0) : 1;
            const npy_intp cols = nd == 2 ? PyArray_DIM(array, 1) : PyArray_DIM(array, 0);
            const npy_intp rowStride = nd == 2 ? PyArray_STRIDE(array, 0) : elementSize;
            const npy_intp colStride = nd == 2 ? PyArray_STRIDE(array, 1) : PyArray_STRIDE(array, 0);
            if (rowStride > 0 && colStride > 0 && rowStride % elementSize == 0 && colStride % elementSize == 0) {
                const Strided view(static_cast<const double*>(PyArray_DATA(array)), rows, cols,
                                   Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>(colStride / elementSize,
                                                                                 rowStride / elementSize));
                new (storage) ArrayView(view);
                data->convertible = storage;
                return;
            }
        }
    }
    // Anything else is converted into a copy that the view holds: the
    // identity expression makes the view evaluate it into its own storage.
    bp::handle<> converted = convertAgain(obj, NPY_DOUBLE);
    PyArrayObject* array = reinterpret_cast<PyArrayObject*>(converted.get());
    Eigen::Index rows = 0;
    Eigen::Index cols = 0;
    librarySizes(array, false, rows, cols);
    const Eigen::Map<const Eigen::ArrayXXd> copied(static_cast<const double*>(PyArray_DATA(array)), rows, cols);
    new (storage) ArrayView(copied.unaryExpr([](double x) { return x; }));
    data->convertible = storage;
}

template <typename T>
void registerEigenArrayConverters() {
    initialiseNumpy();
    namespace cv = bp::converter;
    if (!hasFromPythonConverter<T>()) {
        cv::registry::push_back(&EigenArrayFromNumpy<T>::convertible, &EigenArrayFromNumpy<T>::construct,
                                bp::type_id<T>(), &EigenArrayToNumpy<T>::get_pytype);
    }
    if (!hasFromPythonConverter<std::shared_ptr<T>>()) {
        cv::registry::push_back(&SharedEigenArrayFromNumpy<T>::convertible, &SharedEigenArrayFromNumpy<T>::construct,
                                bp::type_id<std::shared_ptr<T>>(), &EigenArrayToNumpy<T>::get_pytype);
    }
    registerToPythonIfAbsent<T, EigenArrayToNumpy<T>>();
    registerToPythonIfAbsent<std::shared_ptr<T>, SharedEigenArrayToNumpy<T>>();
    if constexpr (std::is_same_v<T, Eigen::ArrayXXd>) {
        if (!hasFromPythonConverter<ArrayView>()) {
            cv::registry::push_back(&ArrayViewFromNumpy::convertible, &ArrayViewFromNumpy::construct,
                                    bp::type_id<ArrayView>(), &EigenArrayToNumpy<T>::get_pytype);
        }
    }
}

void registerArrayConverters() {
    registerEigenArrayConverters<Eigen::ArrayXXd>();
    registerEigenArrayConverters<Eigen::ArrayXd>();
    registerEigenArrayConverters<Eigen::ArrayXi>();
}

#define MURVEX_DEFINE_ARRAY_CONVERTERS(T)           \
    template struct EigenArrayFromNumpy<T>;         \
    template struct SharedEigenArrayFromNumpy<T>;   \
    template struct EigenArrayToNumpy<T>;           \
    template struct SharedEigenArrayToNumpy<T>;     \
    template void registerEigenArrayConverters<T>(); \
    template PyObject* resultToPython<T>(T&&);       \
    template PyObject* sharedResultToPython<T>(const std::shared_ptr<T>&);

MURVEX_DEFINE_ARRAY_CONVERTERS(Eigen::ArrayXXd)
MURVEX_DEFINE_ARRAY_CONVERTERS(Eigen::ArrayXd)
MURVEX_DEFINE_ARRAY_CONVERTERS(Eigen::ArrayXi)
MURVEX_DEFINE_ARRAY_CONVERTERS(Eigen::MatrixXd)
MURVEX_DEFINE_ARRAY_CONVERTERS(ArrayXb)

} // namespace python
} // namespace Murvex
