/*
 * Checks what writing a record to an archive with operator<< leaves behind, on success and on
 * failure. ScriptedRecord can fail at the payload step and FaultyArchive at the transfer or
 * catalog step, so WriteFailure runs one test body over the three failures. The tests look at both
 * sides: the id and length on the record, and the entries and last id kept by the archive. An id
 * of 0 stands for not stored, and the first stored item gets 1.
 */
#include "gs/AbsRecord.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "gs/AbsArchive.h"
#include "gs/ArchiveRecord.h"
#include "gs/CatalogEntry.h"
#include "gs/IOException.h"
#include "gs/StringArchive.h"
#include "tests/common/ExpectThrow.h"

namespace gs {

/// The tests' view of what operator<< kept, which the class keeps private.
struct AbsArchiveTestAccess {
    // The id still reads 0 after a failed first write, which WriteFailure relies on to show that
    // nothing was recorded.
    static unsigned long long lastItemId(const AbsArchive& archive) { return archive.lastItemId(); }
    static unsigned long long lastItemLength(const AbsArchive& archive) { return archive.lastItemLength(); }
};

} // namespace gs

namespace {

using Murvex::test::throwsMessage;

// A record whose payload writer reports what the test asks for.
class ScriptedRecord : public gs::AbsRecord {
public:
    // The type carries version 3, yet failureMessage expects plain test::Scripted, because the
    // error text drops the version. The succeed flag is fixed for the object's life, so a record
    // made to fail does so on each attempt.
    ScriptedRecord(bool succeed, const char* name, const char* category)
        : gs::AbsRecord(gs::ClassId("test::Scripted(3)"), "gs::Single", name, category), m_succeed(succeed) {}
    bool writeData(std::ostream& out) const override {
        // The bytes go out before the result is returned, so a failing record has already put
        // seven bytes in the stream when the writer learns of it.
        out << "payload";
        return m_succeed;
    }

private:
    bool m_succeed;
};

// In-memory archive whose compression and catalog steps can be made to fail
// or to shrink the stored bytes.
class FaultyArchive : public gs::StringArchive {
public:
    explicit FaultyArchive(const char* name) : gs::StringArchive(name) {}
    bool breakTransfer = false;
    bool refuseEntry = false;
    bool compress = false;

    // Without compression the payload goes straight to the stream passed in. With it, the bytes
    // are held in m_collected until transferCompressedData packs them.
    std::ostream& compressingStream(std::ostream& stream) override {
        if (!compress) return stream;
        // Empties the buffer so that bytes of an earlier record are not packed again with this
        // one.
        m_collected.str("");
        return m_collected;
    }
    unsigned transferCompressedData(std::ostream& stream) override {
        // The fault is signalled through the stream state, since the return value 0 also stands
        // for a good write without compression.
        if (breakTransfer) outputStream().setstate(std::ios::badbit);
        if (!compress) return 0;
        // Keeps one byte in two, standing for a codec.
        const std::string raw = m_collected.str();
        std::string packed;
        for (std::size_t i = 0; i < raw.size(); i += 2) packed += raw[i];
        // Goes to the stream remembered by outputStream, which must therefore have been called
        // first; until then m_packedTarget is null.
        m_packedTarget->write(packed.data(), static_cast<std::streamsize>(packed.size()));
        (void)stream;
        return 1;
    }
    std::ostream& outputStream() override {
        std::ostream& os = gs::StringArchive::outputStream();
        m_packedTarget = &os;
        return os;
    }
    unsigned long long addCatalogEntry(const gs::AbsRecord& record, unsigned code,
                                       unsigned long long length) override {
        // An entry id of 0 signals the refusal, as real ids start at 1.
        if (refuseEntry) return 0;
        return gs::StringArchive::addCatalogEntry(record, code, length);
    }

private:
    std::ostringstream m_collected;
    std::ostream* m_packedTarget = nullptr;
};

// Tied to the archive name, item name and category that WriteFailure uses, so a change there must
// be made here too.
std::string failureMessage(const std::string& step) {
    return "In operator<<(gs::AbsArchive& ar, const gs::AbsRecord& record): failed to " + step +
           " to the archive \"arch\" for item with type \"test::Scripted\", name \"n\", and category \"c\"";
}

TEST(ItemDescriptor, RejectsAnInvalidType) {
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { gs::ItemDescriptor descriptor(gs::ClassId(), "gs::Single", "n", "c"); },
        "In ItemDescriptor constructor: invalid class id"));
}

TEST(ItemDescriptor, EqualityComparesWholeTypeAndTexts) {
    const gs::ItemDescriptor a(gs::ClassId("x(1)"), "gs::Single", "n", "c");
    EXPECT_TRUE(a.isEqual(gs::ItemDescriptor(gs::ClassId("x(1)"), "gs::Single", "n", "c")));
    // The version counts here: x(1) and x(2) differ, although a reference search treats them as
    // the same type.
    EXPECT_FALSE(a.isEqual(gs::ItemDescriptor(gs::ClassId("x(2)"), "gs::Single", "n", "c")));
    EXPECT_FALSE(a.isEqual(gs::ItemDescriptor(gs::ClassId("x(1)*"), "gs::Single", "n", "c")));
    EXPECT_FALSE(a.isEqual(gs::ItemDescriptor(gs::ClassId("x(1)"), "other", "n", "c")));
    EXPECT_FALSE(a.isEqual(gs::ItemDescriptor(gs::ClassId("x(1)"), "gs::Single", "m", "c")));
    EXPECT_FALSE(a.isEqual(gs::ItemDescriptor(gs::ClassId("x(1)"), "gs::Single", "n", "d")));
    // Null texts are accepted and read back as empty strings.
    const gs::ItemDescriptor nulls(gs::ClassId("x(1)"), nullptr, nullptr, nullptr);
    EXPECT_EQ(nulls.ioPrototype(), "");
    EXPECT_EQ(nulls.name(), "");
    EXPECT_EQ(nulls.category(), "");
}

TEST(WriteProtocol, RecordGetsIdAndStoredLength) {
    gs::StringArchive archive("arch");
    const Eigen::ArrayXXd a = Eigen::ArrayXXd::Ones(2, 3);
    const gs::ArchiveRecord<Eigen::ArrayXXd> record(a, "name", "7");
    EXPECT_EQ(record.type().id(), "Eigen::Array<double(0),-1(0),-1(0)>(1)");
    EXPECT_EQ(record.ioPrototype(), "gs::Single");
    // The record is const, yet the write below sets its id and length, so a record changes state
    // even through a const reference.
    EXPECT_EQ(record.id(), 0u);
    archive << record;
    std::ostringstream payload;
    // The expected length comes from writing the same array with its class id, so the stored
    // length covers the id as well as the dimensions and values.
    gs::write_item(payload, a, true);
    EXPECT_EQ(record.id(), 1u);
    EXPECT_EQ(record.itemLength(), payload.str().size());
    EXPECT_EQ(gs::AbsArchiveTestAccess::lastItemId(archive), 1u);
    EXPECT_EQ(gs::AbsArchiveTestAccess::lastItemLength(archive), payload.str().size());
}

TEST(WriteProtocol, RecordsCanNotBeReused) {
    gs::StringArchive archive("arch");
    const ScriptedRecord record(true, "n", "c");
    archive << record;
    // Reuse is a caller error, hence invalid_argument instead of IOWriteFailure, and the archive
    // keeps its one item.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { archive << record; },
        "In operator<<(gs::AbsArchive& ar, const gs::AbsRecord& record): records can not be reused"));
    EXPECT_EQ(archive.size(), 1u);
    EXPECT_EQ(gs::AbsArchiveTestAccess::lastItemId(archive), 1u);
}

TEST(WriteProtocol, NullNameAndCategoryAreEmptyAndDuplicatesGetConsecutiveIds) {
    gs::StringArchive archive("arch");
    const std::vector<std::string> strings{"x"};
    const gs::ArchiveRecord<std::vector<std::string>> first(strings, nullptr, nullptr);
    const gs::ArchiveRecord<std::vector<std::string>> second(strings, nullptr, nullptr);
    archive << first << second;
    EXPECT_EQ(first.id(), 1u);
    EXPECT_EQ(second.id(), 2u);
    EXPECT_EQ(archive.entryById(2)->name(), "");
    EXPECT_EQ(archive.entryById(2)->category(), "");
}

struct FailureCase {
    const char* name;
    bool payloadFails;
    bool breakTransfer;
    bool refuseEntry;
    const char* step;
};

class WriteFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailure, NamesStepArchiveTypeNameAndCategory) {
    const FailureCase& c = GetParam();
    FaultyArchive archive("arch");
    archive.breakTransfer = c.breakTransfer;
    archive.refuseEntry = c.refuseEntry;
    const ScriptedRecord record(!c.payloadFails, "n", "c");
    EXPECT_TRUE(throwsMessage<gs::IOWriteFailure>([&] { archive << record; }, failureMessage(c.step)));
    EXPECT_EQ(record.id(), 0u);
    EXPECT_EQ(archive.size(), 0u);
    EXPECT_EQ(gs::AbsArchiveTestAccess::lastItemId(archive), 0u);
    // A failed record may be offered again.
    archive.breakTransfer = archive.refuseEntry = false;
    // The payload case is left out because its record keeps returning false. In the other cases
    // the same record is accepted, which shows that a failed write does not use it up.
    if (!c.payloadFails) {
        archive << record;
        EXPECT_EQ(record.id(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WriteFailure,
    ::testing::Values(FailureCase{"WriteData", true, false, false, "write data"},
                      FailureCase{"Transfer", false, true, false, "transfer compressed data"},
                      FailureCase{"CatalogEntry", false, false, true, "add catalog entry"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteProtocol, ItemLengthCountsTheStoredBytes) {
    FaultyArchive archive("arch");
    archive.compress = true;
    const ScriptedRecord record(true, "n", "c");
    archive << record;
    EXPECT_EQ(record.itemLength(), 4u);  // "payload" kept one byte in two
    EXPECT_EQ(archive.entryById(1)->compressionCode(), 1u);
    EXPECT_EQ(archive.entryById(1)->itemLength(), 4u);
}

TEST(WriteProtocol, WriterRefusalBecomesWriteFailure) {
    gs::StringArchive archive("arch");
    // 2^31 rows is one more than a signed 32-bit count can hold. With zero columns there are no
    // elements, so the array needs no memory for them.
    const Eigen::ArrayXXd tooTall(static_cast<Eigen::Index>(1) << 31, 0);
    const gs::ArchiveRecord<Eigen::ArrayXXd> record(tooTall, "big", "0");
    EXPECT_TRUE(throwsMessage<gs::IOWriteFailure>(
        [&] { archive << record; },
        "In operator<<(gs::AbsArchive& ar, const gs::AbsRecord& record): failed to write data to the "
        "archive \"arch\" for item with type \"Eigen::Array<double,-1,-1>\", name \"big\", and category "
        "\"0\""));
}

} // namespace
