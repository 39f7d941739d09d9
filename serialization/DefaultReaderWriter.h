#pragma once

#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "gs/ClassId.h"

namespace gs {

/// Serializer of one concrete class derived from `Base` (a "wrapper"). It
/// holds no state. `write` puts the class id record first when asked, then the
/// payload, and returns whether the stream is still good; `read` gets the id
/// already read from the stream, checks it and reads the payload into a new
/// object, throwing on malformed data (nothing is returned then).
template <class Base>
class AbsReaderWriter {
public:
    virtual ~AbsReaderWriter() = default;
    virtual bool write(std::ostream& out, const Base& object, bool writeClassId) const = 0;
    virtual std::unique_ptr<Base> read(const ClassId& id, std::istream& in) const = 0;
};

/// Polymorphic serializer of `Base`: finds the wrapper of an object by its
/// run-time type for writing and by the stored class name for reading.
/// Run-time types compare by their names, so an object made by another Python
/// module is found. Built once, then only read: `write` and `read` may run
/// concurrently on different streams.
template <class Base>
class DefaultReaderWriter {
public:
    DefaultReaderWriter() = default;
    DefaultReaderWriter(const DefaultReaderWriter&) = delete;
    DefaultReaderWriter& operator=(const DefaultReaderWriter&) = delete;
    virtual ~DefaultReaderWriter() = default;

    /// Writes through the wrapper of the object's exact run-time type.
    /// std::invalid_argument, with nothing written, when it has none.
    bool write(std::ostream& out, const Base& object, bool writeClassId) const {
        return wrapperOf(object).write(out, object, writeClassId);
    }

    /// Reads an object of the class named by `id` (already read by the caller).
    /// std::invalid_argument when no wrapper has that class name.
    std::unique_ptr<Base> read(const ClassId& id, std::istream& in) const {
        const auto found = m_byName.find(id.name());
        if (found == m_byName.end())
            throw std::invalid_argument("In gs::DefaultReaderWriter::read: serialization wrapper for class \"" +
                                        id.name() + "\" is not registered");
        return found->second->read(id, in);
    }

    /// The std::invalid_argument of `write` when the object has no wrapper.
    void ensureRegistered(const Base& object) const { wrapperOf(object); }

protected:
    /// Registers `Wrapper` for `Wrapper::WrappedType` under the class name of
    /// `Wrapper::classId()`. A later registration under the same name replaces
    /// the earlier wrapper in both maps; a failure leaves both maps as they were.
    template <class Wrapper>
    void registerSerializationWrapper() {
        std::unique_ptr<AbsReaderWriter<Base>> wrapper(new Wrapper());
        const std::string name = Wrapper::classId().name();
        const std::type_index type(typeid(typename Wrapper::WrappedType));

        // Both insertions may throw; the maps are completed only once both succeeded.
        const auto typeSlot = m_byType.insert({type, nullptr});
        typename decltype(m_byName)::iterator nameSlot;
        try {
            nameSlot = m_byName.insert({name, nullptr}).first;
        } catch (...) {
            if (typeSlot.second) m_byType.erase(typeSlot.first);
            throw;
        }
        const AbsReaderWriter<Base>* replaced = nameSlot->second.get();
        if (replaced != nullptr) {
            for (auto it = m_byType.begin(); it != m_byType.end();) {
                if (it->second == replaced && it != typeSlot.first)
                    it = m_byType.erase(it);
                else
                    ++it;
            }
        }
        typeSlot.first->second = wrapper.get();
        nameSlot->second = std::move(wrapper);
    }

private:
    friend struct DefaultReaderWriterTestAccess; // the tests ask whether a wrapper is registered

    /// Whether `write` would find a wrapper for the object.
    bool isRegistered(const Base& object) const { return m_byType.count(std::type_index(typeid(object))) != 0; }

    const AbsReaderWriter<Base>& wrapperOf(const Base& object) const {
        const auto found = m_byType.find(std::type_index(typeid(object)));
        if (found == m_byType.end())
            throw std::invalid_argument(std::string("In gs::DefaultReaderWriter::write: serialization wrapper for class \"") +
                                        typeid(object).name() + "\" is not registered");
        return *found->second;
    }

    std::map<std::string, std::unique_ptr<AbsReaderWriter<Base>>> m_byName; ///< owns the wrappers
    std::map<std::type_index, const AbsReaderWriter<Base>*> m_byType;       ///< refers to them
};

} // namespace gs
