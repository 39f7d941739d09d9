#pragma once

#include <Python.h>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/python.hpp>

#include "python/common/PythonGuards.h"

namespace Murvex {
namespace python {

/// Lets the library release a pointer that keeps a Python object alive from
/// any thread: when `pointer` owns a Python object (it came out of the binding
/// layer), the returned pointer drops that object under the interpreter lock.
/// Other pointers are returned as they are. Call it with the lock held.
template <typename T>
std::shared_ptr<T> releasedUnderLock(std::shared_ptr<T> pointer) {
    if (!pointer || std::get_deleter<boost::python::converter::shared_ptr_deleter>(pointer) == nullptr) {
        return pointer;
    }
    T* raw = pointer.get();
    return std::shared_ptr<T>(raw, [owner = std::move(pointer)](T*) mutable {
        if (Py_IsInitialized()) {
            GilLock lock;
            owner.reset();
        }
    });
}

namespace detail {

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

/// Calls a found method (lock held) and converts its result to R.
template <typename R, typename... Args>
R callFound(const boost::python::override& method, const Args&... args) {
    if constexpr (std::is_void_v<R>) {
        method(args...);
    } else if constexpr (IsSharedPtr<R>::value) {
        return releasedUnderLock(method(args...).template as<R>());
    } else {
        return method(args...).template as<R>();
    }
}

} // namespace detail

/// Base of the classes that let Python subclass a library class `Base`: the
/// binding layer's `wrapper` records the owning Python object, and the two
/// helpers call a method of that object by name. Both take the interpreter
/// lock for the lookup, the argument and result conversions and the call, so
/// the library may call them from any thread; a Python error comes back as a
/// `PythonError` and reaches the Python caller as the same exception.
///
/// A Wrap class derives from `PythonWrap<Base>` and overrides each virtual
/// operation with one of the helpers:
///
///     int getCount() const override {
///         return callPythonOr<int>("getCount", [this] { return Base::getCount(); });
///     }
template <typename Base>
class PythonWrap : public Base, public boost::python::wrapper<Base> {
public:
    using Base::Base;

protected:
    /// Calls the Python method `name`; a missing method calls None, which
    /// raises Python's TypeError.
    template <typename R, typename... Args>
    R callPythonMethod(const char* name, const Args&... args) const {
        return callPython([&]() -> R { return detail::callFound<R>(this->get_override(name), args...); });
    }

    /// Calls the Python method `name` when the Python subclass defines one,
    /// `fallback()` (the library implementation, run without the lock) otherwise.
    template <typename R, typename Fallback, typename... Args>
    R callPythonOr(const char* name, Fallback&& fallback, const Args&... args) const {
        if constexpr (std::is_void_v<R>) {
            const bool found = callPython([&] {
                boost::python::override method = this->get_override(name);
                if (!method) {
                    return false;
                }
                detail::callFound<void>(method, args...);
                return true;
            });
            if (!found) {
                fallback();
            }
        } else {
            std::optional<R> result = callPython([&]() -> std::optional<R> {
                boost::python::override method = this->get_override(name);
                if (!method) {
                    return std::nullopt;
                }
                return detail::callFound<R>(method, args...);
            });
            return result ? std::move(*result) : fallback();
        }
    }

    /// Looks up the method `name`; the lock must be held.
    boost::python::override findMethod(const char* name) const { return this->get_override(name); }
};

/// To-Python conversion of `std::shared_ptr<Base>`: None for an empty
/// pointer; the owning Python object for an object made from Python (a Wrap),
/// so that it keeps its identity and its Python methods; otherwise a new
/// Python object of the class registered for the dynamic type (the class of
/// Base when the dynamic type has none), sharing the pointer.
template <typename Base>
struct SharedBaseToPython {
    using Holder = boost::python::objects::pointer_holder<std::shared_ptr<Base>, Base>;
    using MakeInstance = boost::python::objects::make_ptr_instance<Base, Holder>;

    static PyObject* convert(const std::shared_ptr<Base>& pointer) {
        if (!pointer) {
            return boost::python::detail::none();
        }
        if (boost::python::converter::shared_ptr_deleter* deleter =
                std::get_deleter<boost::python::converter::shared_ptr_deleter>(pointer)) {
            return boost::python::incref(deleter->owner.get());
        }
        if (PyObject* owner = boost::python::detail::wrapper_base_::owner(pointer.get())) {
            return boost::python::incref(owner);
        }
        std::shared_ptr<Base> copy = pointer;
        return MakeInstance::execute(copy);
    }
    static const PyTypeObject* get_pytype() { return MakeInstance::get_pytype(); }
};

/// Installs `SharedBaseToPython<Base>` (without asking the registry: only the
/// module that exposes Base does it).
template <typename Base>
void registerSharedBaseToPython() {
    boost::python::to_python_converter<std::shared_ptr<Base>, SharedBaseToPython<Base>, true>();
}

} // namespace python
} // namespace Murvex
