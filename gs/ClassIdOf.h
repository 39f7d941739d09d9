#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "gs/ClassId.h"

namespace gs {

/// Stored identity of a type. Specialise for every stored type with
///     static std::string prefix();          // e.g. "Murvex::RegularSpaceGrid"
///     static constexpr unsigned version = 1;
/// (GS_CLASS_ID below does it for a plain name). The id text is the prefix
/// followed by the version in parentheses.
template <class T, class Enable = void>
struct ClassIdTraits;

/// The ClassId of T, with "*" appended when isPointer (an element held through
/// a std::shared_ptr). Built once per type, on first use, thread-safely.
template <class T>
const ClassId& classIdOf(bool isPointer = false) {
    static const ClassId plainId(ClassIdTraits<T>::prefix().c_str(), ClassIdTraits<T>::version, false);
    static const ClassId pointerId(ClassIdTraits<T>::prefix().c_str(), ClassIdTraits<T>::version, true);
    return isPointer ? pointerId : plainId;
}

/// Template prefix: base name, "<", the parameter id texts separated by ",", ">".
inline std::string templateClassIdName(const char* baseName, const std::vector<std::string>& parameterIds) {
    std::string prefix(baseName);
    prefix += '<';
    for (std::size_t i = 0; i < parameterIds.size(); ++i) {
        if (i) prefix += ',';
        prefix += parameterIds[i];
    }
    prefix += '>';
    return prefix;
}

/// An integer template argument as it stands in an id: its value and "(0)".
inline std::string integerClassIdText(long long value) { return std::to_string(value) + "(0)"; }

} // namespace gs

/// Gives Type the stored name Name and version Version; use at global scope.
#define GS_CLASS_ID(Type, Name, Version)                  \
    template <>                                           \
    struct gs::ClassIdTraits<Type> {                      \
        static std::string prefix() { return Name; }      \
        static constexpr unsigned version = Version;      \
    };

GS_CLASS_ID(double, "double", 0)
GS_CLASS_ID(int, "int", 0)
GS_CLASS_ID(unsigned, "unsigned", 0)
GS_CLASS_ID(char, "char", 0)
GS_CLASS_ID(bool, "bool", 0)
GS_CLASS_ID(unsigned long long, "unsigned long long", 0)
// std::size_t is unsigned long here: stored as the 64-bit number it is.
static_assert(sizeof(unsigned long) == sizeof(unsigned long long), "unsigned long is stored in 64 bits");
GS_CLASS_ID(unsigned long, "unsigned long long", 0)
GS_CLASS_ID(std::string, "std::string", 0)

namespace gs {

template <class T, std::size_t N>
struct ClassIdTraits<std::array<T, N>> {
    static std::string prefix() {
        return templateClassIdName("std::array", {classIdOf<T>().id(), integerClassIdText(static_cast<long long>(N))});
    }
    static constexpr unsigned version = 0;
};

// Dense Eigen types show only scalar, rows and columns: the storage order is
// not part of the id.
template <class Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
struct ClassIdTraits<Eigen::Array<Scalar, Rows, Cols, Options, MaxRows, MaxCols>> {
    static std::string prefix() {
        return templateClassIdName("Eigen::Array",
                                   {classIdOf<Scalar>().id(), integerClassIdText(Rows), integerClassIdText(Cols)});
    }
    static constexpr unsigned version = 1;
};

template <class Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
struct ClassIdTraits<Eigen::Matrix<Scalar, Rows, Cols, Options, MaxRows, MaxCols>> {
    static std::string prefix() {
        return templateClassIdName("Eigen::Matrix",
                                   {classIdOf<Scalar>().id(), integerClassIdText(Rows), integerClassIdText(Cols)});
    }
    static constexpr unsigned version = 1;
};

template <class T, class Alloc>
struct ClassIdTraits<std::vector<T, Alloc>> {
    static std::string prefix() { return templateClassIdName("std::vector", {classIdOf<T>().id()}); }
    static constexpr unsigned version = 0;
};

// Elements held through shared pointers carry the pointer mark.
template <class T, class Alloc>
struct ClassIdTraits<std::vector<std::shared_ptr<T>, Alloc>> {
    static std::string prefix() { return templateClassIdName("std::vector", {classIdOf<T>(true).id()}); }
    static constexpr unsigned version = 0;
};

template <class A, class B>
struct ClassIdTraits<std::pair<A, B>> {
    static std::string prefix() { return templateClassIdName("std::pair", {classIdOf<A>().id(), classIdOf<B>().id()}); }
    static constexpr unsigned version = 0;
};

template <class T>
struct ClassIdTraits<std::less<T>> {
    static std::string prefix() { return templateClassIdName("std::less", {classIdOf<T>().id()}); }
    static constexpr unsigned version = 0;
};

template <class K, class V, class Compare, class Alloc>
struct ClassIdTraits<std::map<K, V, Compare, Alloc>> {
    static std::string prefix() {
        return templateClassIdName("std::map", {classIdOf<K>().id(), classIdOf<V>().id(), classIdOf<Compare>().id()});
    }
    static constexpr unsigned version = 0;
};

} // namespace gs
