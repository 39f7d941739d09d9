#pragma once

#include <string>

#include "gs/ClassId.h"

namespace gs {

/// What an archive item is: the ClassId of its type, the I/O prototype text
/// ("gs::Single" for every record of this library), a name and a category.
/// The type must be valid; null text pointers stand for empty strings.
class ItemDescriptor {
public:
    /// Throws std::invalid_argument when the type is not valid.
    ItemDescriptor(const ClassId& type, const char* ioPrototype, const char* name, const char* category);
    ItemDescriptor(const ItemDescriptor&) = default;
    ItemDescriptor& operator=(const ItemDescriptor&) = default;
    virtual ~ItemDescriptor() = default;

    /// True when this type is valid and both descriptors have the same id text,
    /// I/O prototype, name and category. The dynamic type of other is ignored.
    virtual bool isEqual(const ItemDescriptor& other) const;

    const ClassId& type() const { return m_type; }
    const std::string& ioPrototype() const { return m_ioPrototype; }
    const std::string& name() const { return m_name; }
    const std::string& category() const { return m_category; }

private:
    ClassId m_type;
    std::string m_ioPrototype;
    std::string m_name;
    std::string m_category;
};

/// A stored name or category ends at its first zero byte, so two texts that
/// differ only after one would meet under one name: raises
/// std::invalid_argument "In " + where + ": the " + what + " holds a zero
/// byte at position N".
void ensureNoZeroByte(const std::string& text, const std::string& where, const char* what);

} // namespace gs
