// The driver answers IsThreadSafe with 1, so a host may call it from several
// threads at once, each with handles of its own. Each thread here runs logons
// and walks in its own language against its own data object; every answer must
// be what that thread alone would get.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "object/sample/samplerows.h"
#include "tests/host/hostside.h"

namespace {

// The answers one language must give; cannotCreate is a swprintf format, filled in once per
// thread.
struct Language {
    const wchar_t* name;
    const wchar_t* databaseType;
    const wchar_t* cannotCreate;  // with the ProgID at %ls
};

// The es-MX row is mixed on purpose of its data: the type name is Spanish while the message stays
// English, so the fallback is checked string by string.
const Language kLanguages[] = {
    {L"", L"Orvane Data Object", L"Could not create the data object '%ls'."},
    {L"fr-FR", L"Objet de donn\u00e9es Orvane", L"Impossible de cr\u00e9er l'objet de donn\u00e9es '%ls'."},
    {L"de-DE", L"Orvane-Datenobjekt", L"Das Datenobjekt '%ls' konnte nicht erstellt werden."},
    {L"es-MX", L"Objeto de datos Orvane [test]", L"Could not create the data object '%ls'."},
};

// One thread's work; returns what went wrong, or an empty text.
std::wstring Work(const DriverDll& dll, int thread, int rounds)
{
    // With eight threads, 0 and 4 share a language while their neighbours use others, so both
    // equal and different languages run at once.
    const Language& language = kLanguages[thread % 4];
    hostside::HostMemory memory;
    // The thread number in the ProgID makes each expected message unique, even between threads of
    // one language.
    const std::wstring progID = L"No.Such.Object." + std::to_wstring(thread);
    host::LogonInfo* logon = memory.plainLogon(progID);
    wchar_t expected[160];
    swprintf(expected, 160, language.cannotCreate, progID.c_str());

    for (int round = 0; round < rounds; ++round) {
        wchar_t* type = nullptr;
        // The status is tested first, since a std::wstring must not be built from a null pointer.
        if (dll.DbFetchDatabaseType(language.name, &type, nullptr) != 0 || std::wstring(type) != language.databaseType)
            return L"database type";
        dll.DbFreeString(type);

        host::LogonInfo* plain = nullptr;
        host::ServerHandle* server = nullptr;
        host::ErrorInfo* error = nullptr;
        const int32_t status = dll.DbLogonServer(logon, &plain, nullptr, nullptr, language.name, &server, &error);
        // The verdict is taken while the message is still alive and kept until both the error and
        // the logon info are freed, whatever the outcome.
        const bool failedRight =
            status == 202 && !server && error && error->message && expected == std::wstring(error->message);
        dll.DbFreeErrorInfo(error);
        // The walk below reuses this variable and takes any non-null value as a failure.
        error = nullptr;
        dll.DbFreeLogonInfo(plain);
        if (!failedRight) return L"logon message";

        // Lengths differ by thread, from 10 to 17 records, so a walk over another thread's rows
        // shows in the count.
        const LONG records = 10 + thread;
        IRowSource2* rows = samples::NewSampleRows(records);
        if (!rows) return L"memory";
        VARIANT object;
        VariantInit(&object);
        V_VT(&object) = VT_UNKNOWN;
        // The VARIANT borrows the reference held by rows and is never cleared; clearing it as well
        // would release that reference twice.
        V_UNKNOWN(&object) = static_cast<IRowSource2*>(rows);
        host::RowsetHandle* rowset = nullptr;
        int32_t words[3];
        if (dll.DbAttachToRowset(object, nullptr, &rowset, &words[0], &words[1], &words[2], &error) != 0)
            return L"attach";
        const host::FieldReference first = {0, 1, 1, nullptr, 0, 0};
        host::FieldBinding* id = nullptr;
        dll.DbBindToField(rowset, &first, &id, &error);
        int required = 0;
        LONG seen = 0;
        bool inOrder = true;
        VARIANT value;
        VariantInit(&value);
        // The first read passes 1 and the later ones 2. Any nonzero status ends the loop, so the
        // check of error and seen afterwards separates a full walk from a broken one.
        for (int32_t read = dll.DbReadRecord(rowset, 1, nullptr, &required, &error); read == 0;
             read = dll.DbReadRecord(rowset, 2, nullptr, &required, &error)) {
            dll.DbReadVariantColumnValue(rowset, id, nullptr, nullptr, &value, &error);
            // The type is checked before the number is read; the third record, with seen at 2,
            // must hold 1002.
            inOrder = inOrder && V_VT(&value) == VT_I4 && V_I4(&value) == 1000 + seen;
            VariantClear(&value);
            ++seen;
        }
        dll.DbFreeFieldBinding(id);
        dll.DbCloseRowset(rowset, nullptr);
        // Comes after the rowset is closed, so this is the last reference and a count above 0
        // means that one was kept.
        const ULONG left = rows->Release();
        if (error || seen != records || !inOrder) return L"walk";
        if (left != 0) return L"references";
    }
    return L"";
}

}  // namespace

// Initialises the driver once before any thread starts and terminates it only after all have been
// joined.
TEST(Threads, HostThreadsWithHandlesOfTheirOwnDoNotMeet)
{
    DriverDll dll;
    ASSERT_TRUE(dll.loaded()) << dll.problem();
    ASSERT_EQ(1, dll.IsThreadSafe());
    ASSERT_EQ(0, dll.DbInitialize(nullptr, nullptr, nullptr));
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    // Sized up front: each thread writes just its own element, so no lock is needed and the vector
    // never reallocates under them.
    std::vector<std::wstring> problems(kThreads);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The index is captured by value because the loop goes on changing t; the rest is by
            // reference and outlives the threads, which are joined below.
            threads.emplace_back([&, t] {
                // Each thread initialises COM for itself, as the host does.
                CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
                problems[t] = Work(dll, t, kRounds);
                CoUninitialize();
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(L"", problems[t]) << "thread " << t;
    EXPECT_EQ(0, dll.DbTerminate(nullptr, nullptr));
}
