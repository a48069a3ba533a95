#include <gtest/gtest.h>

#include "common/dbdllcommon.h"
#include "common/resids.h"
#include "foundation/sresmanager.h"

using namespace KTLib500;

namespace {

// The test executable carries the driver's English table; the test satellites
// it-IT (every string) and es (one string), and the shipped ones, are built beside it.
CSmartRefCountPtr<SResCollection> TestCollection()
{
    SWCharString directory;
    EXPECT_EQ(S_OK, GetModuleDirectory(nullptr, directory));
    return SResManager::GetCollection(L"ovdb_odo", directory, nullptr);
}

}  // namespace

TEST(SResCollection, AnswersFromSatellitesThenTheModule)
{
    const CSmartRefCountPtr<SResCollection> collection = TestCollection();
    ASSERT_FALSE(collection.isEmpty());
    struct Case {
        uint32_t id;
        LocaleId locale;
        const wchar_t* expected;
    } cases[] = {
        {IDS_DATABASE_TYPE, 1033, L"Orvane Data Object"},
        {IDS_CANNOT_CREATE, 1033, L"Could not create the data object '%1'."},
        {IDS_CONNECTION_PROMPT, 1033, L"Please enter connection information..."},
        {IDS_DATABASE_TYPE, 1040, L"Oggetto dati Orvane [test]"},                 // exact satellite
        {IDS_CONNECTION_TAB, 1040, L"Connessione [test]"},
        {IDS_DATABASE_TYPE, 2064, L"Orvane Data Object"},                         // it-CH: no satellite of its own or of "it"
        {IDS_DATABASE_TYPE, 3084, L"Objet de donn\u00e9es Orvane"},                 // fr-CA: the shipped neutral "fr"
        {IDS_DATABASE_TYPE, 2058, L"Objeto de datos Orvane [test]"},              // es-MX: the neutral satellite
        {IDS_DATABASE_TYPE, 3082, L"Objeto de datos Orvane [test]"},              // es-ES
        {IDS_CONNECTION_TAB, 2058, L"Connection"},                                // not in the neutral satellite
        {IDS_DATABASE_TYPE, 0, L"Orvane Data Object"},                            // a locale nobody knows
        {IDS_DATABASE_TYPE, 1042, L"Orvane Data Object"},                         // ko-KR, no translation
        {2, 1033, L""},                                                           // no such id
        {IDS_CONNECTION_PROMPT + 1, 1040, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(c.expected, collection->getString(c.id, c.locale).c_str()) << c.id << " " << c.locale;
    }
}

TEST(SResCollection, IsReferenceCounted)
{
    CSmartRefCountPtr<SResCollection> first = TestCollection();
    CSmartRefCountPtr<SResCollection> second = first;
    first.reset();
    EXPECT_STREQ(L"Connection", second->getString(IDS_CONNECTION_TAB, 1033).c_str());
    second = second;
    EXPECT_STREQ(L"Connection", second->getString(IDS_CONNECTION_TAB, 1033).c_str());
}

TEST(SResCollection, WithoutADirectoryOnlyTheModuleAnswers)
{
    const CSmartRefCountPtr<SResCollection> collection = SResManager::GetCollection(L"ovdb_odo", L"", nullptr);
    EXPECT_STREQ(L"Orvane Data Object", collection->getString(IDS_DATABASE_TYPE, 1036).c_str());
}
