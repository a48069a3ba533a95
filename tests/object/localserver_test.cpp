// The kit's local servers serving: each test server registered by its own
// switch, its objects made by COM in the server's process and read through
// COM's proxies, and the server's end once nothing uses it any more.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>

#include "dataobject/rowsource.h"
#include "tests/object/programs.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr CLSID kLocal = {0x0eb8f1b4, 0x574c, 0x4307, {0xb6, 0x3c, 0xa3, 0xcf, 0x75, 0x82, 0xf4, 0x90}};
constexpr CLSID kLocalApartment = {0x8554a310, 0xd813, 0x4969, {0x84, 0xbd, 0x64, 0x75, 0xd4, 0xdc, 0x0c, 0x6f}};

// The test server's columns.
enum Column { Process, Apartment, Number, Slow, Throws };

const wchar_t* const kServers[] = {L"kitlocalmta.exe", L"kitlocalsta.exe"};

class LocalServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const wchar_t* server : kServers)
            ASSERT_EQ(0u, kittest::Run(kittest::Quoted(kittest::BinFolder() + server) + L" /RegServer").code);
    }
    void TearDown() override
    {
        for (const wchar_t* server : kServers)
            kittest::Run(kittest::Quoted(kittest::BinFolder() + server) + L" /UnregServer");
    }
};

LONG Read(IRowSource2* rows, LONG column, HRESULT* result = nullptr)
{
    VARIANT value;
    VariantInit(&value);
    const HRESULT read = rows->GetColumnValue(column, &value);
    if (result) *result = read;
    const LONG number = V_VT(&value) == VT_I4 ? V_I4(&value) : -1;
    VariantClear(&value);
    return number;
}

ComPtr<IRowSource2> Make(const CLSID& clsid)
{
    ComPtr<IRowSource2> rows;
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(&rows)));
    return rows;
}

// The server's process, to wait for its end.
HANDLE ProcessOf(IRowSource2* rows)
{
    return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(Read(rows, Process)));
}

}  // namespace

// Each object is the server's, made in its process and called in the apartment
// its classes ask for; an author's exception is the call's E_UNEXPECTED, after
// which the server serves on. (The exception's error object is the kit's, as
// in process; Wine's COM does not carry error objects across processes.)
TEST_F(LocalServer, ServesFromItsOwnProcessInTheApartmentItsClassesAsk)
{
    const struct {
        const char* name;
        CLSID clsid;
        LONG apartment;
    } cases[] = {
        {"Both: the multithreaded apartment", kLocal, APTTYPE_MTA},
        {"Apartment: the main single-threaded one", kLocalApartment, APTTYPE_MAINSTA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IRowSource2> rows = Make(c.clsid);
        ASSERT_TRUE(rows);
        const LONG process = Read(rows.Get(), Process);
        EXPECT_GT(process, 0);
        EXPECT_NE(static_cast<LONG>(GetCurrentProcessId()), process);
        EXPECT_EQ(c.apartment, Read(rows.Get(), Apartment));
        LONG records = 0;
        EXPECT_EQ(S_OK, rows->GetRecordCount(&records));
        EXPECT_EQ(3, records);
        EXPECT_EQ(S_OK, rows->MoveNext());
        EXPECT_EQ(2, Read(rows.Get(), Number));
        HRESULT thrown = S_OK;
        Read(rows.Get(), Throws, &thrown);
        EXPECT_EQ(E_UNEXPECTED, thrown);
        EXPECT_EQ(2, Read(rows.Get(), Number));

        // One server serves every object of its classes while it runs.
        ComPtr<IRowSource2> second = Make(c.clsid);
        ASSERT_TRUE(second);
        EXPECT_EQ(process, Read(second.Get(), Process));
        EXPECT_EQ(1, Read(second.Get(), Number));
    }
}

// With its last object gone, the server stays a moment for the next client
// (one released and made again at once reaches the same server), then ends by
// itself, with exit code 0. (A creation at the very moment it revokes its class
// objects is Wine's race, which kit.txt names; it is not tested here.)
TEST_F(LocalServer, ServesTheNextClientAMomentAfterItsLastObjectAndThenEnds)
{
    ComPtr<IRowSource2> rows = Make(kLocal);
    ASSERT_TRUE(rows);
    const LONG first = Read(rows.Get(), Process);
    rows.Reset();
    rows = Make(kLocal);
    ASSERT_TRUE(rows);
    EXPECT_EQ(first, Read(rows.Get(), Process));
    const HANDLE process = ProcessOf(rows.Get());
    ASSERT_TRUE(process);
    rows.Reset();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 20000));
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(0u, code);
    CloseHandle(process);
}
