/*
 * Tests the driver's lifecycle, its localized strings and a few small exports. Initialize and
 * Terminate count users in a module-wide state, and the string manager lives there from the first
 * user to the last, so each lifecycle test must leave the count at zero for the next. DriverInUse
 * wraps that pair around the tests that need strings. The StringManager test instead builds
 * managers of its own, which lets it watch a first lookup fail, succeed and then be answered from
 * what was kept.
 */
#include <gtest/gtest.h>

#include <string>
#include <cwctype>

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

// Turns a fetch into one text that can be compared: the name itself, "<null>" for a success
// without a name, or the status in angle brackets, so that status 11 reads "<11>". It also checks
// that a failed fetch leaves the caller's pointer alone.
std::wstring DatabaseType(const wchar_t* language, int32_t* status = nullptr)
{
    wchar_t* name = reinterpret_cast<wchar_t*>(0x1);  // a sentinel: not written on failure
    const int32_t result = DbFetchDatabaseType(language, &name, nullptr);
    if (status) *status = result;
    if (result != DbSuccess) {
        EXPECT_EQ(reinterpret_cast<wchar_t*>(0x1), name);
        return L"<" + std::to_wstring(result) + L">";
    }
    // Copied before the release, since the driver's buffer can't be read after it.
    std::wstring text = name ? name : L"<null>";
    DbFreeString(name);
    return text;
}

}  // namespace

TEST(DriverLifecycle, UsersAreCountedAndTheLastOneEndsTheManager)
{
    // The module state outlives a single test, so a user left behind by an earlier one would spoil
    // the counting here.
    ASSERT_FALSE(ManagerExists());
    EXPECT_EQ(L"<11>", DatabaseType(nullptr));  // no manager, no strings

    // The count goes 1, 2, 1 here and the manager must still answer; only the second Terminate,
    // which brings it to 0, ends it.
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
    // If this took the count to -1, the Initialize below would bring it only to 0 and the driver
    // would be in use with no user counted.
    EXPECT_EQ(DbSuccess, DbTerminate(nullptr, nullptr));
    EXPECT_EQ(0, TheDriverModule().userCount);
    EXPECT_EQ(DbSuccess, DbInitialize(nullptr, nullptr, nullptr));
    EXPECT_TRUE(ManagerExists());
    EXPECT_EQ(DbSuccess, DbTerminate(nullptr, nullptr));
    EXPECT_FALSE(ManagerExists());
}

TEST(DriverLifecycle, AnInitializeThatCannotMakeTheManagerIsNoUser)
{
    // The first allocation is the manager itself, so its loss makes Initialize fail as a whole.
    testsupport::FailAllocation(1);
    EXPECT_EQ(DbErrFailed, DbInitialize(nullptr, nullptr, nullptr));
    // Disarmed before the checks, so that their own allocations can't be made to fail.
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
            // Whether Initialize succeeded depends on which allocation was lost, so the manager's
            // presence decides. If it is there, one user was counted and one Terminate must undo
            // it; if not, the count must already be zero.
            if (ManagerExists()) {
                // The text isn't compared, because strings may be missing after a lost allocation;
                // the call only has to get through.
                DatabaseType(nullptr);
                EXPECT_EQ(DbSuccess, DbTerminate(nullptr, nullptr));
            }
            EXPECT_EQ(0, TheDriverModule().userCount);
            EXPECT_FALSE(ManagerExists());
        });
}

// Holds one user for the length of a test. GoogleTest runs TearDown even when the ASSERT in SetUp
// fails, which does no harm, as a Terminate without a user leaves the count at zero.
class DriverInUse : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DbSuccess, DbInitialize(nullptr, nullptr, nullptr)); }
    void TearDown() override { DbTerminate(nullptr, nullptr); }
};

TEST_F(DriverInUse, DatabaseTypeInEachLanguage)
{
    // A region without texts of its own gets those of its language, as es-MX and de-AT show. Null,
    // empty, unknown and untranslated languages, such as ko-KR, fall back to English.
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
                // A failed fetch may leave the pointer untouched or set it to null, but must not
                // hand back anything else.
                EXPECT_TRUE(name == nullptr || name == reinterpret_cast<wchar_t*>(0x1));
            }
            // The sentinel was never allocated and must not reach DbFreeString; null may. It is
            // then put back so that the next run can tell an untouched pointer from a written one.
            if (name != reinterpret_cast<wchar_t*>(0x1)) DbFreeString(name);
            name = reinterpret_cast<wchar_t*>(0x1);
        });
}

TEST_F(DriverInUse, GetStringByIdAndLanguage)
{
    EXPECT_STREQ(L"No data object ProgID was specified.", GetString(IDS_NO_PROGID, L"").c_str());
    EXPECT_STREQ(L"Data Object ProgID", GetString(IDS_PROGID_PROPERTY, L"en-US").c_str());
    EXPECT_STREQ(L"Connessione [test]", GetString(IDS_CONNECTION_TAB, L"it-IT").c_str());
    // An id without a string gives an empty text, not an error.
    EXPECT_STREQ(L"", GetString(2, L"").c_str());
}

TEST(DbGetInfo, KnownAndUnknownItems)
{
    // An unknown item returns 100 and leaves the caller's value alone, which is why -7 is expected
    // back for it. The unknown items lie below, between and above the known ones.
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

    // Three linked records are released through the first alone. That one has a null text, so the
    // release must cope with a record that carries none.
    ErrorInfo* third = new ErrorInfo(11, L"third");
    ErrorInfo* second = new ErrorInfo(12, L"second");
    ErrorInfo* first = new ErrorInfo(13, nullptr);
    second->next = third;
    first->next = second;
    EXPECT_EQ(DbSuccess, DbFreeErrorInfo(first));  // the listener sees anything left
}

// The ProgID texts of a language are looked up once and then kept: the same texts
// each time, and right past the number of languages kept too. A lookup that runs
// out of memory answers nothing and keeps nothing; the next one makes them whole.
TEST(StringManager, KeepsTheProgIdTextsOfEachLanguage)
{
    struct Case {
        const wchar_t* language;
        const wchar_t* label;
    } cases[] = {
        {L"", L"Data Object ProgID"},
        {L"fr-FR", L"ProgID de l'objet de donn\u00e9es"},
        {L"de-AT", L"ProgID des Datenobjekts"},
        {L"it-IT", L"ProgID dell'oggetto dati [test]"},
        {L"ja-JP", L"\u30c7\u30fc\u30bf \u30aa\u30d6\u30b8\u30a7\u30af\u30c8\u306e ProgID"},
        {L"not a language", L"Data Object ProgID"},
    };
    const auto texts = [](const ProgIdTexts* found) {
        if (!found) return std::wstring(L"<none>");
        EXPECT_EQ(L'\0', found->name[found->nameLength]);
        EXPECT_EQ(L'\0', found->label[found->labelLength]);
        return std::wstring(found->name, found->nameLength) + L"|" + std::wstring(found->label, found->labelLength);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const std::wstring expected = std::wstring(L"Data Object ProgID|") + c.label;
        // A new manager for each language, so that the first lookup finds nothing kept from the
        // case before.
        ResDllMgr manager;
        manager.initialize(L"ovdb_odo", nullptr);
        const ProgIdTexts* found = nullptr;
        testsupport::ForEachAllocationFailure(
            [&] {
                // This scratch is gone before the check reads the answer, so a successful lookup
                // must point at texts the manager itself keeps.
                ProgIdTextsHolder scratch;
                found = manager.progIdTexts(c.language, scratch);
            },
            [&](unsigned failed) { EXPECT_EQ(failed ? L"<none>" : expected, texts(found)); });
        ProgIdTextsHolder scratch;
        // Compares pointers, not texts: the second lookup must return the very same object.
        EXPECT_EQ(found, manager.progIdTexts(c.language, scratch));
    }

    // Languages told apart by their text alone: each spelling of a name in upper
    // and lower case, more than the manager keeps.
    ResDllMgr manager;
    manager.initialize(L"ovdb_odo", nullptr);
    ProgIdTextsHolder scratch;
    const ProgIdTexts* french = manager.progIdTexts(L"fr-FR", scratch);
    for (const Case& c : {cases[1], cases[2]}) {
        for (unsigned spelling = 0; spelling < 16; ++spelling) {
            std::wstring language = c.language;
            for (unsigned letter = 0; letter < 4; ++letter) {
                // Steps over the hyphen: letters 0 to 3 are at positions 0, 1, 3 and 4. Each bit
                // of spelling sets one letter's case, so 0 gives "fr-fr", 12 gives "fr-FR" and 15
                // gives "FR-FR". Two languages make 32 distinct spellings.
                wchar_t& ch = language[letter < 2 ? letter : letter + 1];
                ch = (spelling >> letter) & 1 ? towupper(ch) : towlower(ch);
            }
            SCOPED_TRACE(language);
            // Lives until the texts have been compared, so the check holds even if an answer past
            // the number kept points into it.
            ProgIdTextsHolder own;
            EXPECT_EQ(std::wstring(L"Data Object ProgID|") + c.label,
                      texts(manager.progIdTexts(language.c_str(), own)));
        }
    }
    // The first entry must have been neither dropped nor moved by the lookups that came after it.
    EXPECT_EQ(french, manager.progIdTexts(L"fr-FR", scratch));
}
