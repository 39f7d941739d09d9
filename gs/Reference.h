#pragma once

#include <istream>
#include <memory>
#include <stdexcept>

#include "gs/AbsReference.h"
#include "gs/ClassIdOf.h"
#include "gs/GenericIO.h"
#include "gs/IOException.h"

namespace gs {

/// Typed query: the items of type T (I/O prototype "gs::Single") stored
/// under exactly this name and category, read back by index (0 = first written).
template <class T>
class Reference : public AbsReference {
public:
    /// Null pointers stand for empty texts.
    Reference(AbsArchive& archive, const char* name, const char* category)
        : AbsReference(archive, classIdOf<T>(), "gs::Single", SearchPattern(name), SearchPattern(category)) {}

    /// Reads the match at index into an existing object (errors of `restore_item`;
    /// std::out_of_range before any read when there is no such match).
    void restore(unsigned index, T* target) {
        if (target == nullptr) throw std::invalid_argument("In gs::Reference::restore: null target pointer");
        const unsigned long long itemId = id(index);
        restore_item(openItemStream(itemId), target, true);
    }

    /// Reads the match at index into a new object owned by the caller.
    /// Throws gs::IOInvalidData "In gs::Reference::getPtr: failed to read in the object".
    T* getPtr(unsigned index) {
        const unsigned long long itemId = id(index);
        std::istream& in = openItemStream(itemId);
        ClassIdStack stack;
        std::unique_ptr<T> object;
        const bool ok = detail::readNew<T>(in, &object, stack, true);
        // A stream that ended early is a failed read too, whatever the reader said.
        if (!ok || !object || in.fail() || in.bad())
            throw IOInvalidData("In gs::Reference::getPtr: failed to read in the object");
        return object.release();
    }

    /// `getPtr` with ownership in a unique pointer.
    std::unique_ptr<T> get(unsigned index) { return std::unique_ptr<T>(getPtr(index)); }
};

} // namespace gs
