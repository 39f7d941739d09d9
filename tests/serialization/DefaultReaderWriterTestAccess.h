#pragma once

#include "serialization/DefaultReaderWriter.h"

namespace gs {

/// The tests' question to a serializer, which the class keeps private.
struct DefaultReaderWriterTestAccess {
    /// Whether `write` would find a wrapper for the object.
    template <class Base, class Object>
    static bool isRegistered(const DefaultReaderWriter<Base>& factory, const Object& object) {
        return factory.isRegistered(object);
    }
};

} // namespace gs
