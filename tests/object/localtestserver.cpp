// Local servers for the tests only, one source built three times, each with a
// class of its own: kitlocalserver.exe, which the registration tests register
// and remove; kitlocalmta.exe, whose class is "Both" and which so serves from
// the multithreaded apartment; and kitlocalsta.exe, whose class is "Apartment"
// and which serves from one thread. Each record tells a test where it was read:
// the server's process (so that a test can end it) and the apartment of the
// thread that made the call. Reading the column "Slow" signals the named event
// OdoKitTest.Slow.<process id> and then takes half a minute, so that a test can
// end the server during a call; the column "Throws" throws.
// ODOKIT_FAIL_STEP=k in the environment makes the kth registration step fail.
#include <windows.h>
#include <objbase.h>

#include <stdexcept>
#include <string>

#include "object/odokit/odokit.h"
#include "tests/object/failstep.h"

namespace {

const odokit::Column kColumns[] = {
    {L"Process", VT_I4}, {L"Apartment", VT_I4}, {L"Number", VT_I4}, {L"Slow", VT_I4}, {L"Throws", VT_I4},
};

HRESULT Value(LONG row, LONG column, VARIANT* value)
{
    V_VT(value) = VT_I4;
    switch (column) {
    case 0:
        V_I4(value) = static_cast<LONG>(GetCurrentProcessId());
        return S_OK;
    case 1: {
        APTTYPE type = APTTYPE_CURRENT;
        APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
        const HRESULT asked = CoGetApartmentType(&type, &qualifier);
        V_I4(value) = type;
        return asked;
    }
    case 2:
        V_I4(value) = row + 1;
        return S_OK;
    case 3: {
        const std::wstring name = L"OdoKitTest.Slow." + std::to_wstring(GetCurrentProcessId());
        const HANDLE reading = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        if (reading) {
            SetEvent(reading);
            CloseHandle(reading);
        }
        Sleep(30000);
        V_I4(value) = row + 1;
        return S_OK;
    }
    default:
        throw std::runtime_error("the author's code failed");
    }
}

const odokit::Table kTable = odokit::TableOf(kColumns, 3, Value);

#if defined(ODOKIT_TEST_ONE_THREAD)
const odokit::Class kClasses[] = {
    {{0x8554a310, 0xd813, 0x4969, {0x84, 0xbd, 0x64, 0x75, 0xd4, 0xdc, 0x0c, 0x6f}}, L"OdoKitTest.LocalApartment",
     L"Kit test, local server of one thread", &kTable, 1, L"Apartment"},
};
#elif defined(ODOKIT_TEST_MANY_THREADS)
const odokit::Class kClasses[] = {
    {{0x0eb8f1b4, 0x574c, 0x4307, {0xb6, 0x3c, 0xa3, 0xcf, 0x75, 0x82, 0xf4, 0x90}}, L"OdoKitTest.LocalBoth",
     L"Kit test, local server of many threads", &kTable},
};
#else
const odokit::Class kClasses[] = {
    {{0x54c4cff9, 0x97fd, 0x4a9a, {0xb3, 0xd1, 0x2d, 0xc9, 0x26, 0x14, 0x84, 0x7c}}, L"OdoKitTest.Local",
     L"Kit test, local server", &kTable},
};
#endif

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return odokit::RunLocalServer(kClasses, sizeof kClasses / sizeof kClasses[0], kittest::FailingStep());
}
