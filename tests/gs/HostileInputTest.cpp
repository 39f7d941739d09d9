/*
 * Damages serialized records and checks that the readers either succeed or raise a documented
 * exception, without requesting far more memory than the input could justify. storedItems writes a
 * set of good records, each paired with the function that reads it; the tests cut them, flip their
 * bits or overwrite bytes, and readHostile runs the read and judges the outcome. Global operator
 * new is replaced for the whole program and notes the largest request while g_tracking is on.
 * Tracking is therefore switched on just before the code being measured and off again before the
 * results are checked.
 */
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "gs/ArchiveRecord.h"
#include "gs/BinaryIODetail.h"
#include "gs/CatalogEntry.h"
#include "gs/ContiguousCatalog.h"
#include "gs/GenericIO.h"
#include "gs/IOException.h"
#include "gs/Reference.h"
#include "gs/StringArchive.h"
#include "gs/WriteOnlyCatalog.h"

// The replacement allocator pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Largest single request made to the allocator while a hostile read runs,
// so a stored length that asks for gigabytes shows up even when it is refused.
namespace {
// Both atomics are initialized at compile time, so operator new can use them even when it runs in
// the static initialization of another file.
std::atomic<bool> g_tracking{false};
std::atomic<std::size_t> g_largestRequest{0};

// Must not allocate, since it is called from operator new and would call itself without end.
void noteRequest(std::size_t size) {
    if (!g_tracking.load(std::memory_order_relaxed)) return;
    std::size_t seen = g_largestRequest.load(std::memory_order_relaxed);
    // A failed exchange loads the current value into seen. If this request is 500, seen is 100 and
    // another thread stores 800 first, seen becomes 800 and the loop ends without lowering the
    // maximum.
    while (size > seen && !g_largestRequest.compare_exchange_weak(seen, size)) {
    }
}
} // namespace

void* operator new(std::size_t size) {
    noteRequest(size);
    // malloc(0) may return null, which would look like exhausted memory, so a request for zero
    // bytes asks for one.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the form above, so an array request is noted there as well.
void* operator new[](std::size_t size) { return operator new(size); }
// Memory comes from malloc, so each form of delete has to end in free. The sized forms are
// replaced too, because the compiler may call them instead.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct StoredItem {
    std::string name;
    std::string bytes;
    // Reads one item and reports failure by throwing; whatever was read is discarded.
    std::function<void(std::istream&)> read;
    // Some bodies legitimately end at any entry boundary.
    bool truncationMayPass;
};

template <class T>
StoredItem itemOf(const std::string& name, const T& value) {
    std::ostringstream out;
    EXPECT_TRUE(gs::write_item(out, value, true));
    return {name, out.str(),
            [](std::istream& in) {
                // A fresh target for each run, so a read that failed half way cannot influence the
                // next one. T needs a default constructor for this.
                T target;
                gs::restore_item(in, &target);
            },
            false};
}

template <class T>
StoredItem newItemOf(const std::string& name, const T& value) {
    StoredItem item = itemOf(name, value);
    // The bytes are the same as for itemOf, but read_item is given no target to fill, so the other
    // way of reading is covered.
    item.read = [](std::istream& in) { gs::read_item<T>(in); };
    return item;
}

const gs::ItemLocation kLocation(8, "file://./x.0.gsbd", "");

std::vector<StoredItem> storedItems() {
    std::vector<StoredItem> items;
    Eigen::ArrayXXd table(3, 4);
    for (int i = 0; i < table.size(); ++i) table.data()[i] = 0.5 * i;
    items.push_back(itemOf("Table", table));
    items.push_back(newItemOf("Column", Eigen::ArrayXd::LinSpaced(5, 0, 1).eval()));
    // The empty string, like the empty inner vector in Nested, puts a zero length in the middle of
    // the record, which cuts and flips then hit as well.
    items.push_back(itemOf("Strings", std::vector<std::string>{"alpha", "", "gamma"}));
    items.push_back(itemOf("Doubles", std::vector<double>{1, 2, 3, 4}));
    items.push_back(itemOf("Nested", std::vector<std::vector<int>>{{1, 2}, {}, {3}}));
    items.push_back(itemOf("Pair", std::pair<int, std::string>(4, "four")));
    items.push_back(itemOf("Map", std::map<std::string, Eigen::ArrayXd>{{"a", Eigen::ArrayXd::Ones(2)},
                                                                        {"b", Eigen::ArrayXd::Zero(1)}}));
    items.push_back(itemOf("SharedColumns", std::vector<std::shared_ptr<Eigen::ArrayXd>>{
                                                std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Ones(2)),
                                                std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Zero(3))}));
    items.push_back(itemOf("StringItem", std::string("a plain text")));

    std::ostringstream classId;
    gs::ClassId("std::vector<std::string(0)>(0)").write(classId);
    items.push_back({"ClassIdRecord", classId.str(), [](std::istream& in) { gs::ClassId id(in, 0); }, false});

    const gs::ItemDescriptor descriptor(gs::ClassId("double(0)"), "gs::Single", "name", "7");
    std::ostringstream entry;
    gs::CatalogEntry(descriptor, 3, 1, 99, kLocation, 9).write(entry);
    items.push_back({"CatalogEntry", entry.str(),
                     [](std::istream& in) {
                         std::unique_ptr<gs::CatalogEntry> e(gs::CatalogEntry::read(
                             gs::CatalogEntry::currentClassId(), gs::ItemLocation::classId(), in));
                         // A null result is turned into an exception, because readHostile
                         // recognizes failure by exceptions alone and would take a quiet null for
                         // success.
                         if (!e) throw gs::IOInvalidData("entry not read");
                     },
                     false});

    gs::ContiguousCatalog catalog(1);
    catalog.createEntry(descriptor, 0, 10, kLocation, 0);
    catalog.createEntry(descriptor, 0, 20, kLocation, 0);
    std::ostringstream body;
    catalog.write(body);
    items.push_back({"ContiguousBody", body.str(),
                     [](std::istream& in) {
                         // The returned object belongs to the caller and is deleted at once;
                         // deleting a null pointer has no effect.
                         delete gs::ContiguousCatalog::read(gs::ContiguousCatalog::currentClassId(), in);
                     },
                     false});
    std::string writeOnlyBody = body.str();
    const std::int64_t minusOne = -1;
    // The write-only body is derived from the contiguous one by putting -1, eight bytes of 0xff,
    // in place of its first eight bytes. A body of this kind may end after any entry, so a cut at
    // such a place reads as a shorter catalog and truncationMayPass is true.
    writeOnlyBody.replace(0, 8, reinterpret_cast<const char*>(&minusOne), 8);
    items.push_back({"WriteOnlyBody", writeOnlyBody,
                     [](std::istream& in) {
                         delete gs::WriteOnlyCatalog::read(gs::WriteOnlyCatalog::currentClassId(), in);
                     },
                     true});
    return items;
}

// Runs a read on hostile bytes: it may succeed or raise a documented
// exception, never anything else, and may not ask for much more memory
// than the bytes could describe.
void readHostile(const StoredItem& item, const std::string& bytes, const std::string& what, bool mustFail) {
    std::istringstream in(bytes);
    // Reset before tracking starts, so requests of an earlier read do not count against this one.
    g_largestRequest = 0;
    g_tracking = true;
    // Assumed until the read returns; each handler below then leaves it set without further code.
    bool failed = true;
    std::string unexpected;
    try {
        item.read(in);
        failed = false;
    } catch (const gs::IOException&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::exception& e) {
        // Handlers are tried in order, so this one sees what the two above did not take, such as
        // std::bad_alloc or std::length_error from a size that was believed unchecked.
        unexpected = std::string(typeid(e).name()) + ": " + e.what();
    }
    // Switched off before the checks, whose messages allocate too.
    g_tracking = false;
    EXPECT_EQ(unexpected, "") << item.name << ", " << what;
    if (mustFail) {
        EXPECT_TRUE(failed) << item.name << ", " << what;
    }
    // One read chunk, plus 64 bytes for each input byte because objects in memory are larger than
    // their stored form, plus a fixed allowance. A record of 100 bytes may thus request 6400 +
    // 4096 = 10496 bytes beyond the chunk. The limit applies to the largest single request, not to
    // the sum.
    const std::size_t allowed = gs::detail::kReadChunkBytes + 64 * bytes.size() + 4096;
    EXPECT_LE(g_largestRequest.load(), allowed) << item.name << ", " << what;
}

// Proves that the replaced operator new is really in use. If it were not, the recorded maximum
// would stay 0 and every memory limit in the other tests would hold without meaning anything.
TEST(HostileInput, TrackerSeesLargeRequests) {
    g_largestRequest = 0;
    g_tracking = true;
    std::vector<char> large(1 << 20);
    g_tracking = false;
    EXPECT_GE(g_largestRequest.load(), large.size());
}

// Undamaged records must be readable, otherwise the failures demanded for truncated ones would
// prove nothing.
TEST(HostileInput, StoredItemsReadBackWhole) {
    for (const StoredItem& item : storedItems()) {
        std::istringstream in(item.bytes);
        EXPECT_NO_THROW(item.read(in)) << item.name;
    }
}

TEST(HostileInput, TruncatedItemsRaiseDocumentedErrors) {
    // The vector returned by storedItems lives as long as the loop. Lengths stop one short of the
    // full size, since the whole record must not be required to fail.
    for (const StoredItem& item : storedItems())
        for (std::size_t length = 0; length < item.bytes.size(); ++length)
            readHostile(item, item.bytes.substr(0, length), "cut at " + std::to_string(length),
                        !item.truncationMayPass);
}

TEST(HostileInput, BitFlippedItemsNeverCrashNorOverAllocate) {
    for (const StoredItem& item : storedItems()) {
        for (std::size_t pos = 0; pos < item.bytes.size(); ++pos) {
            for (int bit = 0; bit < 8; ++bit) {
                std::string bytes = item.bytes;
                bytes[pos] = static_cast<char>(bytes[pos] ^ (1 << bit));
                readHostile(item, bytes, "bit " + std::to_string(bit) + " of byte " + std::to_string(pos), false);
            }
            std::string saturated = item.bytes;
            saturated[pos] = '\xff';
            // Success is allowed, as for the flips: a changed payload byte may simply be another
            // valid value, and a byte that was 0xff already leaves the record as it was.
            readHostile(item, saturated, "byte " + std::to_string(pos) + " set to ff", false);
        }
    }
}

TEST(HostileInput, HugeStoredSizesAskForLittleMemory) {
    const std::uint32_t hugeLength = 0xfffffff0u;
    // Two such dimensions multiply to nearly 2^62 elements, and at eight bytes for a double the
    // byte count no longer fits in 64 bits. The reader must not trust a product that has wrapped
    // round to something small.
    const std::int32_t hugeDim = 0x7fffffff;
    const std::uint64_t hugeCount = 0x7fffffffffffffffull;
    // Copies the bytes of a value as they lie in memory. The width of the stored field follows
    // from the type, so the types of the three constants above matter.
    const auto pod = [](const auto& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof(v)); };
    std::ostringstream arrayId;
    // A genuine class id goes in front, so the reader accepts the type and gets as far as the huge
    // size behind it.
    gs::classIdOf<Eigen::ArrayXXd>().write(arrayId);
    std::ostringstream stringId;
    gs::classIdOf<std::string>().write(stringId);
    std::ostringstream doublesId;
    gs::classIdOf<std::vector<double>>().write(doublesId);
    const std::vector<StoredItem> cases{
        {"HugeString", stringId.str() + pod(hugeLength) + "abc",
         [](std::istream& in) {
             std::string s;
             gs::restore_item(in, &s);
         },
         true},
        {"HugeArray", arrayId.str() + pod(hugeDim) + pod(hugeDim) + std::string(16, '\0'),
         [](std::istream& in) { gs::read_item<Eigen::ArrayXXd>(in); }, true},
        {"HugeVector", doublesId.str() + pod(hugeCount) + std::string(16, '\0'),
         [](std::istream& in) {
             std::vector<double> v;
             gs::restore_item(in, &v);
         },
         true},
        {"HugeClassId", pod(hugeLength) + "abc(0)", [](std::istream& in) { gs::ClassId id(in, 0); }, true}};
    for (const StoredItem& item : cases) readHostile(item, item.bytes, "as stored", true);
}

TEST(HostileInput, ArchiveItemsCutShortFailCleanly) {
    gs::StringArchive archive("mem");
    const Eigen::ArrayXXd table = Eigen::ArrayXXd::Constant(2, 2, 1.0);
    archive << gs::ArchiveRecord<Eigen::ArrayXXd>(table, "t", "0");
    // A second item stored as the same type whose payload is only its id.
    class IdOnly : public gs::AbsRecord {
    public:
        // Uses the type and labels of the first record, so one reference finds both items and
        // index 1 leads to the short one.
        IdOnly() : gs::AbsRecord(gs::classIdOf<Eigen::ArrayXXd>(), "gs::Single", "t", "0") {}
        bool writeData(std::ostream& out) const override { return gs::classIdOf<Eigen::ArrayXXd>().write(out); }
    };
    archive << IdOnly();
    gs::Reference<Eigen::ArrayXXd> ref(archive, "t", "0");
    // The calls below use indices 0 and 1, so the test stops here if one of the items was not
    // found.
    ASSERT_EQ(ref.size(), 2u);
    Eigen::ArrayXXd target;
    // The same short item gives different exceptions: restore reports that the stream ended,
    // getPtr that the data is invalid.
    EXPECT_THROW(ref.restore(1, &target), gs::IOReadFailure);
    EXPECT_THROW(ref.getPtr(1), gs::IOInvalidData);
    // The first item must still be readable after both failures on the second.
    ref.restore(0, &target);
    EXPECT_TRUE((target == table).all());
}

} // namespace
