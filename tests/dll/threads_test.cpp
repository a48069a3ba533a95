// The driver answers IsThreadSafe with 1, so a host may call it from several
// threads at once, each with handles of its own. Eight host threads, half in
// single-threaded apartments and half in the multithreaded one, each walk whole
// roads in a language of their own on objects of their own, by logon through a
// class registration of their own and by attach, while two more threads open and
// close uses of the driver. Every road must read as the same road reads on the
// main thread alone, and the driver must end loaded with no users.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/dll/dllheap.h"
#include "tests/dll/hostroad.h"
#include "tests/support/hostside.h"
#include "tests/testobject/testobject.h"

using hostroad::Entry;
using testobject::ClassRegistration;
using testobject::Offer;
using testobject::TestDataObject;

namespace {

constexpr int kThreads = 8;  // the first half in single-threaded apartments
constexpr int kRoads = 200;  // a thread's roads, by logon and by attach in turn
constexpr int kChurners = 2;

// What a thread works with: thread t has setting t % 4, so that each setting
// runs in both kinds of apartment.
struct Setting {
    Offer offer;
    const wchar_t* language;
};
const Setting kSettings[] = {
    {Offer::RowSource2, nullptr},
    {Offer::RowSource, L"fr-FR"},
    {Offer::RowSource2, L"de-DE"},
    {Offer::RowSource, L"ja-JP"},
};
constexpr int kSettingCount = 4;

const wchar_t kMissing[] = L"No.Such.Object";

std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// One road of a host thread: the database type and a logon that fails, both in
// the thread's language, then the whole road on a new object. The ProgID of the
// thread's registration is written as PROGID, so that every thread's roads
// compare with those of the main thread.
std::string Road(const DriverDll& dll, ClassRegistration& registration, const Setting& setting, Entry entry)
{
    wchar_t* type = nullptr;
    const int32_t status = dll.DbFetchDatabaseType(setting.language, &type, nullptr);
    std::string text = "DbFetchDatabaseType " + std::to_string(status) + ' ' + hostside::Quoted(type) + '\n';
    dll.DbFreeString(type);

    TestDataObject object(setting.offer);
    hostroad::Fill(object);
    {
        hostroad::DriverSide missing(dll, object, kMissing, setting.language);
        text += hostroad::Walk(missing, Entry::Logon);
    }
    registration.serve(object.unknown());
    {
        hostroad::DriverSide side(dll, object, registration.progID(), setting.language);
        text += Replaced(hostroad::Walk(side, entry), hostside::Utf8(registration.progID().c_str()), "PROGID");
    }
    registration.serve(nullptr);
    return text;
}

// A host thread's roads; what went wrong, or an empty text.
std::string Work(const DriverDll& dll, int thread, const std::string (&expected)[2])
{
    const bool single = thread < kThreads / 2;
    if (FAILED(CoInitializeEx(nullptr, single ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED)))
        return "COM could not be initialised";
    std::string problem;
    {
        // Registered in the thread's apartment, where its creations are made.
        ClassRegistration registration(nullptr);
        const Setting& setting = kSettings[thread % kSettingCount];
        for (int road = 0; road < kRoads && problem.empty(); ++road) {
            const std::string transcript = Road(dll, registration, setting, road % 2 ? Entry::Attach : Entry::Logon);
            if (transcript != expected[road % 2]) problem = "road " + std::to_string(road) + " reads:\n" + transcript;
        }
    }
    CoUninitialize();
    return problem;
}

// Uses of the driver that begin and end while the host threads work; the main
// thread's own use keeps the strings alive throughout.
std::string Churn(const DriverDll& dll, const std::atomic<bool>& done, std::atomic<unsigned>& pairs)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return "COM could not be initialised";
    std::string problem;
    for (unsigned n = 0; (n == 0 || !done) && problem.empty(); ++n) {
        if (dll.DbInitialize(nullptr, nullptr, nullptr) != 0) problem = "DbInitialize failed";
        wchar_t* type = nullptr;
        if (dll.DbFetchDatabaseType(nullptr, &type, nullptr) != 0 || !type ||
            std::wstring(type) != L"Orvane Data Object")
            problem = "no database type within a use";
        dll.DbFreeString(type);
        if (dll.DbTerminate(nullptr, nullptr) != 0) problem = "DbTerminate failed";
        ++pairs;
    }
    CoUninitialize();
    return problem;
}

}  // namespace

TEST(Threads, HostThreadsInBothApartmentsReadAsOneThreadAlone)
{
    DriverDll dll;
    ASSERT_TRUE(dll.loaded()) << dll.problem();
    ASSERT_EQ(1, dll.IsThreadSafe());
    ASSERT_EQ(0, dllheap::Users()) << "an earlier test left the driver in use";
    const long blocks = dllheap::LiveBlocks();
    ASSERT_EQ(0, dll.DbInitialize(nullptr, nullptr, nullptr));

    // The roads of each setting on this thread alone.
    std::string expected[kSettingCount][2];
    {
        ClassRegistration registration(nullptr);
        for (int s = 0; s < kSettingCount; ++s) {
            expected[s][0] = Road(dll, registration, kSettings[s], Entry::Logon);
            expected[s][1] = Road(dll, registration, kSettings[s], Entry::Attach);
        }
    }
    // A road that fails on this thread would fail alike on every thread.
    EXPECT_NE(std::string::npos, expected[0][0].find("DbReadRecord(5) 0\n")) << expected[0][0];
    EXPECT_NE(std::string::npos, expected[2][1].find("DbLogonServer 202")) << expected[2][1];

    std::vector<std::string> problems(kThreads + kChurners);
    std::atomic<bool> done{false};
    std::atomic<unsigned> pairs{0};
    {
        std::vector<std::thread> churners;
        for (int c = 0; c < kChurners; ++c)
            churners.emplace_back([&, c] { problems[kThreads + c] = Churn(dll, done, pairs); });
        std::vector<std::thread> hosts;
        for (int t = 0; t < kThreads; ++t)
            hosts.emplace_back([&, t] { problems[t] = Work(dll, t, expected[t % kSettingCount]); });
        for (std::thread& thread : hosts) thread.join();
        done = true;
        for (std::thread& thread : churners) thread.join();
    }
    for (int t = 0; t < kThreads + kChurners; ++t) EXPECT_EQ("", problems[t]) << "thread " << t;

    // The main thread's DbTerminate ends the last use: loaded, with no users.
    EXPECT_EQ(0, dll.DbTerminate(nullptr, nullptr));
    EXPECT_EQ(0, dllheap::Users());
    EXPECT_FALSE(dllheap::HasStrings());
    EXPECT_EQ(blocks, dllheap::LiveBlocks()) << "blocks left in the driver's heap";
    // Loaded, so that a new use starts as the first one did.
    ASSERT_EQ(0, dll.DbInitialize(nullptr, nullptr, nullptr));
    EXPECT_TRUE(dllheap::HasStrings());
    EXPECT_EQ(0, dll.DbTerminate(nullptr, nullptr));
    EXPECT_EQ(0, dllheap::Users());

    std::printf("threads: %d roads on %d host threads, %u DbInitialize/DbTerminate pairs alongside\n",
                kThreads * kRoads, kThreads, pairs.load());
}
