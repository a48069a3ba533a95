#include <gtest/gtest.h>

#include <string>

#include "common/resids.h"
#include "driver/dbapi.h"
#include "driver/module.h"
#include "driver/resdllmgr.h"
#include "tests/support/allocations.h"

using KTLib500::SWCharString;

namespace {

bool ManagerExists()
{
    return TheDriverModule().resDllMgr != nullptr;
}

std::wstring DatabaseType(const wchar_t* language, int32_t* status = nullptr)
{
    wchar_t* name = reinterpret_cast<wchar_t*>(0x1);  // a sentinel: not written on failure
    const int32_t result = DbFetchDatabaseType(language, &name, nullptr);
    if (status) *status = result;
    if (result != DbSuccess) {
        EXPECT_EQ(reinterpret_cast<wchar_t*>(0x1), name);
        return L"<" + std::to_wstring(result) + L">";
    }
    std::wstring text = name ? name : L"<null>";
    DbFreeString(name);
    return text;
}

}  // namespace

TEST(DriverLifecycle, UsersAreCountedAndTheLastOneEndsTheManager)
{
    ASSERT_FALSE(ManagerExists());
    EXPECT_EQ(L"<11>", DatabaseType(nullptr));  // no manager, no strings

    EXPECT_EQ(DbSuccess, DbInitialize(nullptr, nullptr, nullptr));
    EXPECT_EQ(DbSuccess, DbInitialize(nullptr, nullptr, nullptr));
    EXPECT_EQ(DbSuccess, DbTerminate(nullptr, nullptr));
    EXPECT_TRUE(ManagerExists());
    EXPECT_EQ(L"Orvane Data Object", DatabaseType(nullptr));
    EXPECT_EQ(DbSuccess, DbTerminate(nullptr, nullptr));
    EXPECT_FALSE(ManagerExists());
    EXPECT_EQ(0, TheDriverModule().userCount);
}

TEST(DriverLifecycle, ATerminateWithoutInitializeLeavesTheCountAtZero)
{
    EXPECT_EQ(DbSuccess, DbTerminate(nullptr, nullptr));
    EXPECT_EQ(0, TheDriverModule().userCount);
    EXPECT_EQ(DbSuccess, DbInitialize(nullptr, nullptr, nullptr));
    EXPECT_TRUE(ManagerExists());
    EXPECT_EQ(DbSuccess, DbTerminate(nullptr, nullptr));
    EXPECT_FALSE(ManagerExists());
}

TEST(DriverLifecycle, AnInitializeThatCannotMakeTheManagerIsNoUser)
{
    testsupport::FailAllocation(1);
    EXPECT_EQ(DbErrFailed, DbInitialize(nullptr, nullptr, nullptr));
    testsupport::DisarmAllocationFailure();
    EXPECT_EQ(0, TheDriverModule().userCount);
    EXPECT_FALSE(ManagerExists());
    EXPECT_EQ(L"<11>", DatabaseType(nullptr));

    // The next call tries again.
    EXPECT_EQ(DbSuccess, DbInitialize(nullptr, nullptr, nullptr));
    EXPECT_EQ(L"Orvane Data Object", DatabaseType(nullptr));
    EXPECT_EQ(DbSuccess, DbTerminate(nullptr, nullptr));
    EXPECT_FALSE(ManagerExists());
}

TEST(DriverLifecycle, InitializeSurvivesEveryAllocationFailure)
{
    // Past the manager itself, a lost allocation (the collection, the directory)
    // leaves the driver in use with fewer strings, never broken.
    testsupport::ForEachAllocationFailure(
        [] { DbInitialize(nullptr, nullptr, nullptr); },
        [](unsigned) {
            if (ManagerExists()) {
                DatabaseType(nullptr);
                EXPECT_EQ(DbSuccess, DbTerminate(nullptr, nullptr));
            }
            EXPECT_EQ(0, TheDriverModule().userCount);
            EXPECT_FALSE(ManagerExists());
        });
}

class DriverInUse : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DbSuccess, DbInitialize(nullptr, nullptr, nullptr)); }
    void TearDown() override { DbTerminate(nullptr, nullptr); }
};

TEST_F(DriverInUse, DatabaseTypeInEachLanguage)
{
    struct Case {
        const wchar_t* language;
        const wchar_t* expected;
    } cases[] = {
        {nullptr, L"Orvane Data Object"},
        {L"", L"Orvane Data Object"},
        {L"en-US", L"Orvane Data Object"},
        {L"fr-FR", L"Objet de donn\u00e9es Orvane"},
        {L"it-IT", L"Oggetto dati Orvane [test]"},
        {L"es-MX", L"Objeto de datos Orvane [test]"},
        {L"de-AT", L"Orvane-Datenobjekt"},
        {L"ja-JP", L"Orvane \u30c7\u30fc\u30bf \u30aa\u30d6\u30b8\u30a7\u30af\u30c8"},
        {L"ko-KR", L"Orvane Data Object"},
        {L"not a language", L"Orvane Data Object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language ? c.language : L"(null)");
        EXPECT_EQ(c.expected, DatabaseType(c.language));
    }
}

TEST_F(DriverInUse, DatabaseTypeCopyThatCannotBeAllocated)
{
    wchar_t* name = reinterpret_cast<wchar_t*>(0x1);
    int32_t status = -1;
    testsupport::ForEachAllocationFailure(
        [&] { status = DbFetchDatabaseType(L"", &name, nullptr); },
        [&](unsigned failed) {
            if (failed == 0) {
                EXPECT_EQ(DbSuccess, status);
                EXPECT_STREQ(L"Orvane Data Object", name);
            } else {
                // Never a success without a name.
                EXPECT_EQ(DbErrFailed, status);
                EXPECT_TRUE(name == nullptr || name == reinterpret_cast<wchar_t*>(0x1));
            }
            if (name != reinterpret_cast<wchar_t*>(0x1)) DbFreeString(name);
            name = reinterpret_cast<wchar_t*>(0x1);
        });
}

TEST_F(DriverInUse, GetStringByIdAndLanguage)
{
    EXPECT_STREQ(L"No data object ProgID was specified.", GetString(IDS_NO_PROGID, L"").c_str());
    EXPECT_STREQ(L"Data Object ProgID", GetString(IDS_PROGID_PROPERTY, L"en-US").c_str());
    EXPECT_STREQ(L"Connessione [test]", GetString(IDS_CONNECTION_TAB, L"it-IT").c_str());
    EXPECT_STREQ(L"", GetString(2, L"").c_str());
}

TEST(DbGetInfo, KnownAndUnknownItems)
{
    struct Case {
        uint32_t item;
        int32_t status;
        int32_t value;
    } cases[] = {
        {1, 0, 0},     {7, 0, 0},      {20, 0, 0},  {21, 0, 134217728}, {22, 100, -7}, {23, 100, -7},
        {24, 0, 1},    {25, 100, -7},  {26, 0, 0},  {0, 100, -7},       {27, 100, -7}, {0xFFFFFFFF, 100, -7},
    };
    for (const Case& c : cases) {
        int32_t value = -7;
        EXPECT_EQ(c.status, DbGetInfo(nullptr, c.item, &value, nullptr)) << c.item;
        EXPECT_EQ(c.value, value) << c.item;
    }
}

TEST(SmallExports, ThreadSafetyAndReleases)
{
    EXPECT_EQ(1, IsThreadSafe());
    EXPECT_EQ(DbSuccess, DbFreeString(nullptr));
    EXPECT_EQ(DbSuccess, DbFreeErrorInfo(nullptr));

    ErrorInfo* third = new ErrorInfo(11, L"third");
    ErrorInfo* second = new ErrorInfo(12, L"second");
    ErrorInfo* first = new ErrorInfo(13, nullptr);
    second->next = third;
    first->next = second;
    EXPECT_EQ(DbSuccess, DbFreeErrorInfo(first));  // the listener sees anything left
}
