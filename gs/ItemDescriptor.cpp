/*
 * Builds and compares the identity of an archive item. The constructor takes C strings, which end
 * at their first zero byte, so ensureNoZeroByte has to see the full std::string before its c_str()
 * is passed on.
 */
#include "gs/ItemDescriptor.h"

#include <stdexcept>

namespace gs {

ItemDescriptor::ItemDescriptor(const ClassId& type, const char* ioPrototype, const char* name, const char* category)
    : m_type(type),
      m_ioPrototype(ioPrototype ? ioPrototype : ""),
      m_name(name ? name : ""),
      m_category(category ? category : "") {
    if (!m_type.isValid()) throw std::invalid_argument("In ItemDescriptor constructor: invalid class id");
}

bool ItemDescriptor::isEqual(const ItemDescriptor& other) const {
    // Two invalid types never compare equal, even to themselves.
    return m_type.isValid() && m_type == other.m_type && m_ioPrototype == other.m_ioPrototype &&
           m_name == other.m_name && m_category == other.m_category;
}

void ensureNoZeroByte(const std::string& text, const std::string& where, const char* what) {
    // Positions count from 0: "ab", a zero byte, then "c" reports 2.
    const std::size_t position = text.find('\0');
    if (position != std::string::npos)
        throw std::invalid_argument("In " + where + ": the " + what + " holds a zero byte at position " +
                                    std::to_string(position));
}

} // namespace gs
