#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace gs {

/// Stored identity of a type: the id text is the class name with the stored
/// layout version in parentheses, followed by "*" when the value was written
/// through a pointer. Template types carry the full ids of their parameters in
/// angle brackets: "std::vector<std::string(0)>(0)".
///
/// The class name is the id text with every parenthesised group removed (a
/// trailing "*" stays in it); an empty class name marks an id as not valid.
/// Ids built by the program raise std::invalid_argument on bad text; ids read
/// from a stream raise gs::IOReadFailure or gs::IOInvalidData.
/// Immutable apart from `setVersion` and assignment: concurrent readers need no lock.
class ClassId {
public:
    /// Not a valid id (empty class name).
    ClassId() = default;

    /// Parses an id text such as "double(0)".
    explicit ClassId(const std::string& idText);

    /// Reads one stored record: uint32 length, then that many bytes of id text.
    /// The integer only selects this constructor.
    ClassId(std::istream& in, int);

    /// Builds prefix + "(" + version + ")" [+ "*"]; the prefix is checked.
    ClassId(const char* prefix, unsigned version, bool isPointer = false);

    const std::string& name() const { return m_name; }
    const std::string& id() const { return m_id; }
    unsigned version() const { return m_version; }
    bool isPointer() const { return m_isPointer; }
    bool isValid() const { return !m_name.empty(); }

    /// Replaces the content by the id made of prefix, version and pointer flag.
    void initialize(const char* prefix, unsigned version, bool isPointer);

    /// Changes the version in the id text; the class name stays.
    void setVersion(unsigned version);

    /// One entry per top-level template parameter, each a one-element class-id
    /// stack holding that parameter's id. Empty for a non-template id.
    void templateParameters(std::vector<std::vector<ClassId>>* parameters) const;

    /// Checks on the expected id (this) against the id found in the data
    /// (the argument); all throw std::invalid_argument.
    void ensureSameId(const ClassId& found) const;
    void ensureSameName(const ClassId& found) const;
    void ensureVersionInRange(unsigned minVersion, unsigned maxVersion) const;

    /// Writes the stored record; true when the stream is still good. Never throws.
    bool write(std::ostream& out) const;

    /// Ids are the same when their id texts are equal.
    bool operator==(const ClassId& other) const { return m_id == other.m_id; }
    bool operator!=(const ClassId& other) const { return m_id != other.m_id; }

private:
    // Parses m_id into name, version and pointer flag; false when invalid.
    bool parse();
    // Derives the class name from m_id; false on bad parentheses.
    bool deriveName();

    std::string m_name;
    std::string m_id;
    unsigned m_version = 0;
    bool m_isPointer = false;
};

} // namespace gs
