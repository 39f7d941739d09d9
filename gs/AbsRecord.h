#pragma once

#include <iosfwd>

#include "gs/ItemDescriptor.h"

namespace gs {

class AbsArchive;
class AbsRecord;
AbsArchive& operator<<(AbsArchive& archive, const AbsRecord& record);

/// A descriptor that can write its payload: what `operator<<` stores into an
/// archive. A record is written at most once; the archive gives it its item id
/// and length (both 0 before).
class AbsRecord : public ItemDescriptor {
public:
    AbsRecord(const ClassId& type, const char* ioPrototype, const char* name, const char* category)
        : ItemDescriptor(type, ioPrototype, name, category) {}
    ~AbsRecord() override = default;

    /// Writes the payload (with its ClassId); false on failure. Must not be
    /// called directly: `operator<<` frames it.
    virtual bool writeData(std::ostream& out) const = 0;

    unsigned long long id() const { return m_itemId; }
    unsigned long long itemLength() const { return m_itemLength; }

private:
    friend AbsArchive& operator<<(AbsArchive& archive, const AbsRecord& record);

    mutable unsigned long long m_itemId = 0;
    mutable unsigned long long m_itemLength = 0;
};

} // namespace gs
