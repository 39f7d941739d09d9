#pragma once

#include <ostream>

#include "gs/AbsRecord.h"
#include "gs/ClassIdOf.h"
#include "gs/GenericIO.h"

namespace gs {

/// Record of one object of type T, written with its ClassId. The record
/// refers to the object without copying it: the object must stay alive and
/// unchanged until `operator<<` returns.
template <class T>
class ArchiveRecord : public AbsRecord {
public:
    /// Descriptor: the ClassId of T, I/O prototype "gs::Single", name and category.
    ArchiveRecord(const T& object, const char* name, const char* category)
        : AbsRecord(classIdOf<T>(), "gs::Single", name, category), m_object(object) {}

    bool writeData(std::ostream& out) const override { return write_item(out, m_object, true); }

private:
    const T& m_object;
};

} // namespace gs
