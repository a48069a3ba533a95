// The built ovdb_odo.dll, loaded and called the way the host does.
#include <gtest/gtest.h>

#include <string>

#include "host/driverapi/driverdll.h"

namespace {

// Folds status and text into one string, so a test can compare either with a single EXPECT_EQ:
// status 11 gives "<11>". The name belongs to the driver and goes back through its own
// DbFreeString once copied.
std::wstring DatabaseType(const DriverDll& dll, const wchar_t* language)
{
    wchar_t* name = nullptr;
    const int32_t status = dll.DbFetchDatabaseType(language, &name, nullptr);
    if (status != 0) return L"<" + std::to_wstring(status) + L">";
    std::wstring text = name ? name : L"<null>";
    dll.DbFreeString(name);
    return text;
}

}  // namespace

// On 32-bit Windows a __stdcall function may be exported with its argument bytes in the name, here
// 16 for four arguments of 4 bytes. A host that looks up the plain name would not find that form.
TEST(DriverModule, ExportsThePlainNamesOnly)
{
    DriverDll dll;
    ASSERT_TRUE(dll.loaded()) << dll.problem();
    EXPECT_EQ(nullptr, GetProcAddress(dll.module(), "DbGetInfo@16"));
    EXPECT_EQ(nullptr, GetProcAddress(dll.module(), "_DbGetInfo@16"));
    EXPECT_EQ(1, dll.IsThreadSafe());
}

TEST(DriverModule, DescribesItselfInEachLanguage)
{
    DriverDll dll;
    ASSERT_TRUE(dll.loaded()) << dll.problem();
    EXPECT_EQ(L"<11>", DatabaseType(dll, nullptr));  // before DbInitialize there are no strings

    ASSERT_EQ(0, dll.DbInitialize(nullptr, nullptr, nullptr));
    EXPECT_EQ(L"Orvane Data Object", DatabaseType(dll, nullptr));
    EXPECT_EQ(L"Orvane Data Object", DatabaseType(dll, L""));
    EXPECT_EQ(L"Orvane Data Object", DatabaseType(dll, L"en-US"));
    EXPECT_EQ(L"Objet de donn\u00e9es Orvane", DatabaseType(dll, L"fr-FR"));
    // A region without strings of its own gets its language's: fr-CA reads as fr-FR does.
    EXPECT_EQ(L"Objet de donn\u00e9es Orvane", DatabaseType(dll, L"fr-CA"));
    EXPECT_EQ(L"Orvane \u30c7\u30fc\u30bf \u30aa\u30d6\u30b8\u30a7\u30af\u30c8", DatabaseType(dll, L"ja-JP"));
    EXPECT_EQ(L"Oggetto dati Orvane [test]", DatabaseType(dll, L"it-IT"));
    EXPECT_EQ(L"Orvane-Datenobjekt", DatabaseType(dll, L"de-DE"));

    int32_t value = -1;
    EXPECT_EQ(0, dll.DbGetInfo(nullptr, 21, &value, nullptr));
    EXPECT_EQ(0x08000000, value);
    // A refused question leaves the out-parameter alone, so value still holds the answer to the
    // one before.
    EXPECT_EQ(100, dll.DbGetInfo(nullptr, 25, &value, nullptr));
    EXPECT_EQ(0x08000000, value);
    EXPECT_EQ(0, dll.DbFreeErrorInfo(nullptr));

    EXPECT_EQ(0, dll.DbTerminate(nullptr, nullptr));
    // DbTerminate drops the strings, which brings back the status from before DbInitialize.
    EXPECT_EQ(L"<11>", DatabaseType(dll, nullptr));
}
