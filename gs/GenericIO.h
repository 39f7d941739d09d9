#pragma once

#include <cstdint>
#include <istream>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "gs/BinaryIODetail.h"
#include "gs/ClassId.h"
#include "gs/ClassIdOf.h"
#include "gs/IOException.h"

/// Generic writing and reading of stored items.
///
/// An item is an optional ClassId record followed by the payload. Writers
/// (`write_item`) return false when the stream fails or the stored form
/// cannot hold the value; they never throw for stream errors. Readers get the
/// ClassId of what they read from the stream when asked (readClassId), or from
/// the top of a class-id stack filled by the enclosing container, check it and
/// read the payload; they return false on failure, and failed checks throw.
/// `read_item`, `restore_item` and `read_array` turn false into exceptions.
///
/// Stored lengths and counts are untrusted: readers grow their targets as the
/// data arrive and never allocate from a stored size up front.
///
/// Extending to a library class T:
///  - give it an id with a specialisation of gs::ClassIdTraits (gs/ClassIdOf.h);
///  - a class stored by value: specialise gs::GenericWriter<T> with
///        static bool write(std::ostream&, const T&, bool writeClassId);
///    and gs::GenericReader<T> with
///        static bool readInto(std::istream&, T* target, ClassIdStack&, bool readClassId);
///    (T default-constructible; readers of new objects build one and read into it);
///  - a polymorphic base stored through a factory: specialise gs::PolymorphicIO<Base>
///    (below); the writer and reader of Base, of vectors of std::shared_ptr<Base>
///    and `read_item<Base>` then go through it.
namespace gs {

/// Ids handed down by containers to elements read without their own id.
using ClassIdStack = std::vector<ClassId>;

/// Hook for polymorphic bases. A specialisation derives std::true_type and has
///     static bool write(std::ostream&, const Base&, bool writeClassId);
///     static Base* read(const ClassId& storedId, std::istream&);   // new object or null
/// The stored id names the concrete class; `read` receives it already read.
template <class Base>
struct PolymorphicIO : std::false_type {};

template <class T, class Enable = void>
struct GenericWriter;

template <class T, class Enable = void>
struct GenericReader;

/// Plain values are stored as their bytes and moved in blocks inside vectors.
template <class T>
struct IsPlainValue : std::false_type {};
template <> struct IsPlainValue<double> : std::true_type {};
template <> struct IsPlainValue<int> : std::true_type {};
template <> struct IsPlainValue<unsigned> : std::true_type {};
template <> struct IsPlainValue<char> : std::true_type {};
template <> struct IsPlainValue<bool> : std::true_type {};
template <> struct IsPlainValue<unsigned long long> : std::true_type {};
template <> struct IsPlainValue<unsigned long> : std::true_type {};
template <class T, std::size_t N>
struct IsPlainValue<std::array<T, N>> : IsPlainValue<T> {};

/// Writes the item, with its ClassId record first when writeClassId is set.
template <class T>
bool write_item(std::ostream& out, const T& item, bool writeClassId = true) {
    return GenericWriter<T>::write(out, item, writeClassId);
}

namespace detail {

/// The id of what is read: from the stream when readClassId is set (the
/// ClassId reader raises its own errors), else the top of the stack. False
/// when neither is available.
inline bool obtainClassId(std::istream& in, const ClassIdStack& stack, bool readClassId, ClassId* id) {
    if (readClassId) {
        *id = ClassId(in, 0);
        return true;
    }
    if (stack.empty()) return false;
    *id = stack.back();
    return true;
}

/// Pushes an element id for the duration of a container read.
class StackEntry {
public:
    StackEntry(ClassIdStack& stack, const ClassId& id) : m_stack(stack) { m_stack.push_back(id); }
    StackEntry(const StackEntry&) = delete;
    StackEntry& operator=(const StackEntry&) = delete;
    ~StackEntry() { m_stack.pop_back(); }

private:
    ClassIdStack& m_stack;
};

/// Reads into a new object: polymorphic bases through their factory, other
/// types by reading into a default-constructed object.
template <class T>
bool readNew(std::istream& in, std::unique_ptr<T>* result, ClassIdStack& stack, bool readClassId) {
    if constexpr (PolymorphicIO<T>::value) {
        return GenericReader<T>::readIntoPtr(in, result, stack, readClassId);
    } else {
        std::unique_ptr<T> object(new T());
        if (!GenericReader<T>::readInto(in, object.get(), stack, readClassId)) return false;
        *result = std::move(object);
        return true;
    }
}

inline bool isGood(const std::ostream& out) { return !out.fail() && !out.bad(); }

} // namespace detail

// ---------------------------------------------------------------- plain values

template <class T>
struct GenericWriter<T, std::enable_if_t<IsPlainValue<T>::value>> {
    static bool write(std::ostream& out, const T& value, bool writeClassId) {
        if (writeClassId && !classIdOf<T>().write(out)) return false;
        detail::writePod(out, value);
        return detail::isGood(out);
    }
};

template <class T>
struct GenericReader<T, std::enable_if_t<IsPlainValue<T>::value>> {
    static bool readInto(std::istream& in, T* target, ClassIdStack&, bool readClassId) {
        if (readClassId) classIdOf<T>().ensureSameName(ClassId(in, 0));
        if constexpr (std::is_same<T, bool>::value) {
            // A byte other than 0 or 1 copied into a bool is undefined behaviour.
            unsigned char stored = 0;
            detail::readPod(in, &stored);
            if (in.fail()) return false;
            if (stored > 1)
                throw IOInvalidData("In gs::GenericReader<bool>::readInto: stored byte " + std::to_string(stored) +
                                    ", expected 0 or 1");
            *target = stored == 1;
        } else {
            detail::readPod(in, target);
        }
        return !in.fail();
    }
};

// --------------------------------------------------------------------- strings

template <>
struct GenericWriter<std::string> {
    /// False, before writing, for a text longer than a 32-bit length.
    static bool write(std::ostream& out, const std::string& text, bool writeClassId) {
        if (text.size() > std::numeric_limits<std::uint32_t>::max()) return false;
        if (writeClassId && !classIdOf<std::string>().write(out)) return false;
        return detail::writeString(out, text) && detail::isGood(out);
    }
};

template <>
struct GenericReader<std::string> {
    static bool readInto(std::istream& in, std::string* target, ClassIdStack&, bool readClassId) {
        if (readClassId) classIdOf<std::string>().ensureSameName(ClassId(in, 0));
        return detail::readString(in, target) && !in.fail();
    }
};

// --------------------------------------------------------- dense Eigen objects

namespace detail {

template <class Dense>
bool writeDense(std::ostream& out, const Dense& dense, bool writeClassId) {
    using Scalar = typename Dense::Scalar;
    const long long rows = dense.rows();
    const long long cols = dense.cols();
    // Dimensions are stored as int32 and the element count must stay below 2^32.
    const long long maxDim = std::numeric_limits<std::int32_t>::max();
    if (rows > maxDim || cols > maxDim ||
        static_cast<unsigned long long>(rows) * static_cast<unsigned long long>(cols) >
            std::numeric_limits<std::uint32_t>::max())
        return false;
    if (writeClassId && !classIdOf<Dense>().write(out)) return false;
    writePod(out, static_cast<std::int32_t>(rows));
    writePod(out, static_cast<std::int32_t>(cols));
    const std::size_t count = static_cast<std::size_t>(rows * cols);
    if (count) {
        if (Dense::IsRowMajor && rows > 1 && cols > 1) {
            std::vector<Scalar> columnMajor(count);
            for (long long ic = 0; ic < cols; ++ic)
                for (long long ir = 0; ir < rows; ++ir) columnMajor[ir + ic * rows] = dense(ir, ic);
            out.write(reinterpret_cast<const char*>(columnMajor.data()),
                      static_cast<std::streamsize>(count * sizeof(Scalar)));
        } else {
            out.write(reinterpret_cast<const char*>(dense.data()), static_cast<std::streamsize>(count * sizeof(Scalar)));
        }
    }
    return isGood(out);
}

// Whether the stream can be positioned and holds at least `bytes` more bytes;
// false, with the stream where it was, when it cannot tell.
inline bool streamHolds(std::istream& in, unsigned long long bytes) {
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good()) return false;
    const std::streampos failed(std::streamoff(-1));
    const std::streampos here = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (here == failed) return false;
    const std::streampos end = buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (buffer->pubseekpos(here, std::ios_base::in) != here) {
        in.setstate(std::ios_base::failbit);
        return false;
    }
    return end != failed && end >= here && static_cast<unsigned long long>(end - here) >= bytes;
}

template <class Dense>
bool readDense(std::istream& in, Dense* target, ClassIdStack& stack, bool readClassId) {
    using Scalar = typename Dense::Scalar;
    ClassId id;
    if (!obtainClassId(in, stack, readClassId, &id)) return false;
    classIdOf<Dense>().ensureSameName(id);
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    readPod(in, &rows);
    readPod(in, &cols);
    if (in.fail() || rows < 0 || cols < 0) return false;
    const unsigned long long count = static_cast<unsigned long long>(rows) * static_cast<unsigned long long>(cols);
    constexpr bool isColumn = Dense::ColsAtCompileTime == 1;
    if constexpr (isColumn) {
        // A column takes the first rows values of what was stored.
        if (count < static_cast<unsigned long long>(rows)) return false;
        if (Dense::RowsAtCompileTime != Eigen::Dynamic && Dense::RowsAtCompileTime != rows) return false;
    } else if ((Dense::RowsAtCompileTime != Eigen::Dynamic && Dense::RowsAtCompileTime != rows) ||
               (Dense::ColsAtCompileTime != Eigen::Dynamic && Dense::ColsAtCompileTime != cols)) {
        return false;
    }
    // Large arrays go from the stream straight into a new array (one copy)
    // when the stream shows it holds all the stored values: the allocation
    // then stays within what the input holds.
    const bool contiguous = isColumn ? count == static_cast<unsigned long long>(rows)
                                     : (!Dense::IsRowMajor || rows == 1 || cols == 1);
    if (contiguous && count * sizeof(Scalar) > kReadChunkBytes && streamHolds(in, count * sizeof(Scalar))) {
        Dense read(rows, isColumn ? 1 : cols);
        in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(count * sizeof(Scalar)));
        if (!in) return false;
        *target = std::move(read);
        return true;
    }
    std::vector<Scalar> buffer;
    if (!readBlock<Scalar>(in, count, buffer)) return false;
    if constexpr (isColumn) {
        target->resize(rows, 1);
        for (std::int32_t ir = 0; ir < rows; ++ir) (*target)(ir, 0) = buffer[ir];
    } else {
        target->resize(rows, cols);
        if (!Dense::IsRowMajor || rows == 1 || cols == 1) {
            std::copy(buffer.begin(), buffer.end(), target->data());
        } else {
            for (std::int32_t ic = 0; ic < cols; ++ic)
                for (std::int32_t ir = 0; ir < rows; ++ir)
                    (*target)(ir, ic) = buffer[static_cast<std::size_t>(ir) + static_cast<std::size_t>(ic) * rows];
        }
    }
    return true;
}

// Writer and reader of every Eigen array and matrix.
struct DenseIO {
    /// False, before writing, for a dimension beyond int32 or 2^32 elements or more.
    template <class Dense>
    static bool write(std::ostream& out, const Dense& dense, bool writeClassId) {
        return writeDense(out, dense, writeClassId);
    }
    /// The id must have the class name of Dense (any version). False for
    /// negative or unfitting dimensions and for a short stream; the target is
    /// then left unchanged.
    template <class Dense>
    static bool readInto(std::istream& in, Dense* target, ClassIdStack& stack, bool readClassId) {
        return readDense(in, target, stack, readClassId);
    }
};

} // namespace detail

template <class Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
struct GenericWriter<Eigen::Array<Scalar, Rows, Cols, Options, MaxRows, MaxCols>> : detail::DenseIO {};

template <class Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
struct GenericReader<Eigen::Array<Scalar, Rows, Cols, Options, MaxRows, MaxCols>> : detail::DenseIO {};

template <class Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
struct GenericWriter<Eigen::Matrix<Scalar, Rows, Cols, Options, MaxRows, MaxCols>> : detail::DenseIO {};

template <class Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
struct GenericReader<Eigen::Matrix<Scalar, Rows, Cols, Options, MaxRows, MaxCols>> : detail::DenseIO {};

// ------------------------------------------------------- polymorphic objects

template <class Base>
struct GenericWriter<Base, std::enable_if_t<PolymorphicIO<Base>::value>> {
    /// The factory writes the concrete class's id, not the base's.
    static bool write(std::ostream& out, const Base& object, bool writeClassId) {
        return PolymorphicIO<Base>::write(out, object, writeClassId);
    }
};

template <class Base>
struct GenericReader<Base, std::enable_if_t<PolymorphicIO<Base>::value>> {
    /// Always a new object; the stored id names the concrete class and is
    /// checked by its serializer, not against the base.
    static bool readIntoPtr(std::istream& in, std::unique_ptr<Base>* result, ClassIdStack& stack, bool readClassId) {
        ClassId id;
        if (!detail::obtainClassId(in, stack, readClassId, &id)) return false;
        Base* object = PolymorphicIO<Base>::read(id, in);
        if (object == nullptr)
            throw std::runtime_error("In gs::GenericReader::readIntoPtr: failed to obtain pointer to \"" +
                                     classIdOf<Base>().name() + "\" from pointer to \"" + id.name() + "\"");
        result->reset(object);
        return true;
    }
};

// ------------------------------------------------------------------ containers

namespace detail {

// Container id (when asked), element id, uint64 count, then each element
// through writeOne; false at the first failure.
template <class Container, class WriteOne>
bool writeElements(std::ostream& out, const Container& items, bool writeClassId, const ClassId& elementId,
                   WriteOne writeOne) {
    const std::uint64_t count = items.size();
    if (writeClassId && !classIdOf<Container>().write(out)) return false;
    if (!elementId.write(out)) return false;
    writePod(out, count);
    if (!isGood(out)) return false;
    for (const auto& item : items)
        if (!writeOne(item)) return false;
    return items.size() == count;
}

// Checks the container id (when asked) and clears the target; then the
// element id goes on the stack for the elements, and count elements are read
// through readOne. On failure the target keeps the elements read.
template <class Container, class ReadOne>
bool readElements(std::istream& in, Container* target, ClassIdStack& stack, bool readClassId, ReadOne readOne) {
    if (readClassId) classIdOf<Container>().ensureSameName(ClassId(in, 0));
    target->clear();
    const StackEntry entry(stack, ClassId(in, 0));
    std::uint64_t count = 0;
    readPod(in, &count);
    if (in.fail()) return false;
    for (std::uint64_t i = 0; i < count; ++i)
        if (!readOne()) return false;
    return target->size() == count;
}

} // namespace detail

// --------------------------------------------------------------------- vectors

template <class T, class Alloc>
struct GenericWriter<std::vector<T, Alloc>> {
    using Type = std::vector<T, Alloc>;
    /// Plain values: uint64 count and one block (below 2^32 elements, else
    /// false). Objects: element id, count, elements without ids.
    static bool write(std::ostream& out, const Type& items, bool writeClassId) {
        static_assert(!std::is_same<T, bool>::value, "std::vector<bool> has no block form");
        if constexpr (IsPlainValue<T>::value) {
            const std::uint64_t count = items.size();
            if (count > std::numeric_limits<std::uint32_t>::max()) return false;
            if (writeClassId && !classIdOf<Type>().write(out)) return false;
            detail::writePod(out, count);
            if (count)
                out.write(reinterpret_cast<const char*>(items.data()), static_cast<std::streamsize>(count * sizeof(T)));
            return detail::isGood(out) && items.size() == count;
        } else {
            return detail::writeElements(out, items, writeClassId, classIdOf<T>(),
                                         [&](const T& item) { return write_item(out, item, false); });
        }
    }
};

template <class T, class Alloc>
struct GenericWriter<std::vector<std::shared_ptr<T>, Alloc>> {
    using Type = std::vector<std::shared_ptr<T>, Alloc>;
    /// Element id with the pointer mark, count, then each element with its own
    /// id (the concrete class's for a polymorphic base). A null element fails.
    static bool write(std::ostream& out, const Type& items, bool writeClassId) {
        return detail::writeElements(out, items, writeClassId, classIdOf<T>(true), [&](const std::shared_ptr<T>& item) {
            return item && write_item(out, *item, true);
        });
    }
};

template <class T, class Alloc>
struct GenericReader<std::vector<T, Alloc>> {
    using Type = std::vector<T, Alloc>;
    /// Replaces the content. On failure the target keeps the elements read.
    static bool readInto(std::istream& in, Type* target, ClassIdStack& stack, bool readClassId) {
        if constexpr (IsPlainValue<T>::value) {
            static_assert(!std::is_same<T, bool>::value, "std::vector<bool> has no block form");
            if (readClassId) classIdOf<Type>().ensureSameName(ClassId(in, 0));
            target->clear();
            std::uint64_t count = 0;
            detail::readPod(in, &count);
            if (in.fail()) return false;
            return detail::readBlock<T>(in, count, *target) && target->size() == count;
        } else {
            // The element id is handed to the elements, not compared here.
            return detail::readElements(in, target, stack, readClassId, [&] {
                T item;
                if (!GenericReader<T>::readInto(in, &item, stack, false)) return false;
                target->push_back(std::move(item));
                return true;
            });
        }
    }
};

template <class T, class Alloc>
struct GenericReader<std::vector<std::shared_ptr<T>, Alloc>> {
    using Type = std::vector<std::shared_ptr<T>, Alloc>;
    /// Each element is read with its own id from the stream into a new object.
    static bool readInto(std::istream& in, Type* target, ClassIdStack& stack, bool readClassId) {
        return detail::readElements(in, target, stack, readClassId, [&] {
            std::unique_ptr<T> item;
            if (!detail::readNew<T>(in, &item, stack, true) || !item) return false;
            target->push_back(std::shared_ptr<T>(std::move(item)));
            return true;
        });
    }
};

// ----------------------------------------------------------------------- pairs

template <class A, class B>
struct GenericWriter<std::pair<A, B>> {
    static bool write(std::ostream& out, const std::pair<A, B>& item, bool writeClassId) {
        if (writeClassId && !classIdOf<std::pair<A, B>>().write(out)) return false;
        return write_item(out, item.first, false) && write_item(out, item.second, false);
    }
};

template <class A, class B>
struct GenericReader<std::pair<A, B>> {
    /// The members are read without ids, each with a one-entry stack holding
    /// its template parameter's id from the pair's id.
    static bool readInto(std::istream& in, std::pair<A, B>* target, ClassIdStack& stack, bool readClassId) {
        std::vector<ClassIdStack> parameters;
        if (readClassId) {
            const ClassId id(in, 0);
            classIdOf<std::pair<A, B>>().ensureSameName(id);
            id.templateParameters(&parameters);
            if (parameters.size() != 2)
                throw IOInvalidData("In gs::GenericReader::readIntoPtr: bad class id for std::pair: " + id.id());
        } else {
            if (stack.empty()) return false;
            stack.back().templateParameters(&parameters);
            if (parameters.size() != 2)
                throw IOInvalidData(
                    "In gs::GenericReader::readIntoPtr: bad class id for std::pair on the class id stack: " +
                    stack.back().id());
        }
        return GenericReader<A>::readInto(in, &target->first, parameters[0], false) &&
               GenericReader<B>::readInto(in, &target->second, parameters[1], false);
    }
};

// ------------------------------------------------------------------------ maps

template <class K, class V, class Compare, class Alloc>
struct GenericWriter<std::map<K, V, Compare, Alloc>> {
    using Type = std::map<K, V, Compare, Alloc>;
    /// Element id (the pair of key and value), count, pairs in map order.
    static bool write(std::ostream& out, const Type& items, bool writeClassId) {
        return detail::writeElements(out, items, writeClassId, classIdOf<std::pair<K, V>>(), [&](const auto& item) {
            return write_item(out, item.first, false) && write_item(out, item.second, false);
        });
    }
};

template <class K, class V, class Compare, class Alloc>
struct GenericReader<std::map<K, V, Compare, Alloc>> {
    using Type = std::map<K, V, Compare, Alloc>;
    static bool readInto(std::istream& in, Type* target, ClassIdStack& stack, bool readClassId) {
        return detail::readElements(in, target, stack, readClassId, [&] {
            std::pair<K, V> item;
            if (!GenericReader<std::pair<K, V>>::readInto(in, &item, stack, false)) return false;
            target->insert(std::move(item));
            return true;
        });
    }
};

// ------------------------------------------------------------- entry points

/// Reads a new object. Throws gs::IOReadFailure "In gs::read_item: input
/// stream failure" when the stream failed, gs::IOInvalidData "In
/// gs::read_item: invalid input stream data" when the reader failed.
template <class T>
std::unique_ptr<T> read_item(std::istream& in, bool readClassId = true) {
    ClassIdStack stack;
    std::unique_ptr<T> result;
    const bool ok = detail::readNew<T>(in, &result, stack, readClassId);
    if (in.fail() || in.bad()) throw IOReadFailure("In gs::read_item: input stream failure");
    if (!ok || !result) throw IOInvalidData("In gs::read_item: invalid input stream data");
    return result;
}

/// Reads into an existing object; the errors of `read_item`, named for
/// restore_item. After a failure the target holds what was read up to it.
template <class T>
void restore_item(std::istream& in, T* target, bool readClassId = true) {
    if (target == nullptr) throw std::invalid_argument("In gs::restore_item: null target pointer");
    ClassIdStack stack;
    const bool ok = GenericReader<T>::readInto(in, target, stack, readClassId);
    if (in.fail() || in.bad()) throw IOReadFailure("In gs::restore_item: input stream failure");
    if (!ok) throw IOInvalidData("In gs::restore_item: invalid input stream data");
}

/// Reads length raw plain values (no id, no count) into buffer.
template <class T>
void read_array(std::istream& in, T* buffer, unsigned long long length) {
    static_assert(IsPlainValue<T>::value, "raw arrays hold plain values");
    if (length) in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(length * sizeof(T)));
    if (in.fail() || in.bad()) throw IOReadFailure("In gs::read_array: input stream failure");
}

} // namespace gs
