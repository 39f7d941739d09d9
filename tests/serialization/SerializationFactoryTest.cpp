/*
 * Pins down how the serialization factories pick a wrapper: by the class name in the stored id
 * when reading, and by the run-time type of the object when writing. The first tests go through
 * the shared factory instances and compare written bytes, refusal messages and registered types.
 * The last test builds its own factory over a small class family whose wrappers count themselves,
 * so that replacing and destroying wrappers becomes visible in a counter.
 */
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "StoredBytes.h"
#include "grids/LegendreInterpolatorSpectral.h"
#include "grids/LinearInterpolatorSpectral.h"
#include "grids/RegularLegendreGrid.h"
#include "grids/RegularSpaceGrid.h"
#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "serialization/SerializationFactoryForBaseRegression.h"
#include "serialization/SerializationFactoryForInterpolatorSpectral.h"
#include "serialization/SerializationFactoryForSpaceGrid.h"
#include "tests/common/ExpectThrow.h"
#include "tests/serialization/DefaultReaderWriterTestAccess.h"

using namespace storedbytes;
using ReaderWriterAccess = gs::DefaultReaderWriterTestAccess;

namespace {

using Murvex::test::throwsMessage;

// Copies the bounds in the order given, without sorting, so mesh({0., 1.}) is a two-element array
// holding 0 and 1. The array starts uninitialised and the loop fills it completely.
std::shared_ptr<Eigen::ArrayXd> mesh(std::initializer_list<double> bounds) {
    auto array = std::make_shared<Eigen::ArrayXd>(bounds.size());
    int i = 0;
    for (double b : bounds) (*array)(i++) = b;
    return array;
}

// A regressor class no factory knows.
class UnknownRegression : public Murvex::LocalConstRegression {
public:
    // The base class is itself registered, so a refusal of this type shows that the lookup takes
    // the exact run-time type and does not fall back to a base.
    UnknownRegression() : Murvex::LocalConstRegression(true, {}) {}
};

} // namespace

// The id is a pure prefix: dropping it must leave the bytes of the regressor's own data unchanged.
TEST(SerializationFactory, WritesTheConcreteClassIdOnlyWhenAsked) {
    const Murvex::LocalLinearRegression regressor(false, {mesh({0., 1.})});
    std::ostringstream withId, withoutId;
    ASSERT_TRUE(SerializationFactoryForBaseRegression::instance().write(withId, regressor, true));
    ASSERT_TRUE(SerializationFactoryForBaseRegression::instance().write(withoutId, regressor, false));
    EXPECT_EQ(withId.str(), record("Murvex::LocalLinearRegression(1)") + withoutId.str());
}

struct RefusedRead {
    const char* name;
    const char* storedId;
    const char* message;
};

// Rows are matched on message text only; catching std::exception leaves the concrete exception
// type open.
class SerializationFactoryRead : public ::testing::TestWithParam<RefusedRead> {};

TEST_P(SerializationFactoryRead, RefusesWithExactMessage) {
    const RefusedRead& c = GetParam();
    // The eight zero bytes are only filler, since each expected message is about the id and not
    // about the stream.
    std::istringstream in(std::string(8, '\0'));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { SerializationFactoryForBaseRegression::instance().read(gs::ClassId(c.storedId), in); }, c.message));
}

// The first row passes the name lookup and fails on the version, 2 against 1; the other three stop
// at the lookup. RegularSpaceGrid is registered in the space grid factory, so its refusal here
// shows that factories do not share entries. GoogleTest needs the row names to be unique and free
// of blanks.
INSTANTIATE_TEST_SUITE_P(
    Ids, SerializationFactoryRead,
    ::testing::Values(
        RefusedRead{"OtherVersion", "Murvex::LocalConstRegression(2)",
                    "In gs::ClassId::ensureSameId: expected \"Murvex::LocalConstRegression(1)\", got "
                    "\"Murvex::LocalConstRegression(2)\""},
        RefusedRead{"GlobalNameWithoutBlank", "Murvex::GlobalRegression<Murvex::Hermite>(1)",
                    "In gs::DefaultReaderWriter::read: serialization wrapper for class "
                    "\"Murvex::GlobalRegression<Murvex::Hermite>\" is not registered"},
        RefusedRead{"GridClass", "Murvex::RegularSpaceGrid(1)",
                    "In gs::DefaultReaderWriter::read: serialization wrapper for class \"Murvex::RegularSpaceGrid\" "
                    "is not registered"},
        RefusedRead{"OtherFamily", "Murvex::GlobalRegression< Murvex::Legendre>(1)",
                    "In gs::DefaultReaderWriter::read: serialization wrapper for class "
                    "\"Murvex::GlobalRegression< Murvex::Legendre>\" is not registered"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text of typeid(...).name() depends on the compiler, so the expected message is put together
// at run time.
TEST(SerializationFactory, UnregisteredRunTimeTypeIsRefusedBeforeAnyByte) {
    const UnknownRegression regressor;
    std::ostringstream out;
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { SerializationFactoryForBaseRegression::instance().write(out, regressor, true); },
        std::string("In gs::DefaultReaderWriter::write: serialization wrapper for class \"") +
            typeid(UnknownRegression).name() + "\" is not registered"));
    // The lookup has to come before the id is written, otherwise a refused write would leave a
    // partial record in the stream.
    EXPECT_TRUE(out.str().empty());
    EXPECT_FALSE(ReaderWriterAccess::isRegistered(SerializationFactoryForBaseRegression::instance(), regressor));
}

TEST(SerializationFactory, EachFactoryKnowsItsMembers) {
    EXPECT_TRUE(ReaderWriterAccess::isRegistered(SerializationFactoryForBaseRegression::instance(),
                                                 Murvex::LocalConstRegression(true, {})));
    EXPECT_TRUE(
        ReaderWriterAccess::isRegistered(SerializationFactoryForSpaceGrid::instance(), Murvex::RegularSpaceGrid()));
    EXPECT_TRUE(ReaderWriterAccess::isRegistered(SerializationFactoryForInterpolatorSpectral::instance(),
                                                 Murvex::LinearInterpolatorSpectral(Eigen::ArrayXd())));
    EXPECT_TRUE(
        ReaderWriterAccess::isRegistered(SerializationFactoryForSpaceGrid::instance(), Murvex::RegularLegendreGrid()));
    EXPECT_TRUE(
        ReaderWriterAccess::isRegistered(SerializationFactoryForInterpolatorSpectral::instance(),
                                         Murvex::LegendreInterpolatorSpectral(Eigen::ArrayXXd(), Eigen::ArrayXXi(),
                                                                              Eigen::ArrayXd(), Eigen::ArrayXd())));
}

// Registration mechanics, on a factory of counted wrappers.
namespace {

// Raised by the constructor and lowered by the destructor of every CountedGs instantiation, so it
// gives the number of wrappers alive at the moment.
int liveWrappers = 0;

// The virtual destructor allows deletion through unique_ptr<Counted> and makes the type
// polymorphic, which typeid needs to report the derived class.
struct Counted {
    virtual ~Counted() = default;
};
struct CountedA : Counted {};
struct CountedB : Counted {};

// Writes nothing but its version number, so the output tells which wrapper the factory chose.
template <class T, int Version>
struct CountedGs : gs::AbsReaderWriter<Counted> {
    using WrappedType = T;
    // The instantiations share the name "Counted" and differ in version, which makes their
    // registrations collide by name.
    static const gs::ClassId& classId() {
        static const gs::ClassId id("Counted", Version);
        return id;
    }
    CountedGs() { ++liveWrappers; }
    ~CountedGs() override { --liveWrappers; }
    bool write(std::ostream& out, const Counted&, bool) const override {
        out << Version;
        return true;
    }
    std::unique_ptr<Counted> read(const gs::ClassId&, std::istream&) const override { return std::make_unique<T>(); }
};

class CountedFactory : public gs::DefaultReaderWriter<Counted> {
public:
    // Gives the test a public way to register a wrapper type chosen at the call.
    template <class W>
    void add() {
        registerSerializationWrapper<W>();
    }
};

} // namespace

TEST(SerializationFactory, LaterRegistrationUnderOneNameReplacesTheEarlierInBothMaps) {
    {
        // The inner block ends the factory's life before the final count, which must then be back
        // at 0.
        CountedFactory factory;
        factory.add<CountedGs<CountedA, 1>>();
        factory.add<CountedGs<CountedB, 2>>(); // same class name, another type
        // Still 1 after two registrations: the replaced wrapper is destroyed at once, not together
        // with the factory.
        EXPECT_EQ(liveWrappers, 1);
        EXPECT_FALSE(ReaderWriterAccess::isRegistered(factory, CountedA())); // no entry left on the deleted wrapper
        std::ostringstream out;
        EXPECT_TRUE(factory.write(out, CountedB(), false));
        EXPECT_EQ(out.str(), "2");
        // Here name and type both stay the same, so the type entry must move to the new wrapper;
        // the output "3" proves that it did.
        factory.add<CountedGs<CountedB, 3>>(); // the same type again
        EXPECT_EQ(liveWrappers, 1);
        std::ostringstream again;
        factory.write(again, CountedB(), false);
        EXPECT_EQ(again.str(), "3");
    }
    EXPECT_EQ(liveWrappers, 0);
}
