// A server for the registration tests only. Its classes are its own, so that the
// tests register and remove them while other tests use the sample's classes.
// ODOKIT_FAIL_STEP=k in the environment makes the kth registration step fail.
#include <windows.h>

#include "object/odokit/odokit.h"
#include "tests/object/failstep.h"

namespace {

const odokit::Column kColumns[] = {{L"Number", VT_I4}};

HRESULT Value(LONG row, LONG, VARIANT* value)
{
    V_VT(value) = VT_I4;
    V_I4(value) = row;
    return S_OK;
}

const odokit::Table kTable = odokit::TableOf(kColumns, 3, Value);
static_assert(odokit::TableOf(kColumns, 3, Value).columnCount == 1, "the column count is the array's");

const odokit::Class kClasses[] = {
    {{0xb3261f01, 0x9c2b, 0x4b91, {0xa1, 0xb9, 0x7b, 0xe4, 0x3c, 0x7c, 0xd8, 0x71}}, L"OdoKitTest.First",
     L"Kit test, first class", &kTable},
    {{0x8ece0f04, 0x0125, 0x49c1, {0x9f, 0xb3, 0x75, 0x72, 0x22, 0x7d, 0xee, 0x21}}, L"OdoKitTest.Second",
     L"Kit test, second class", &kTable, 2, L"Apartment"},
};
constexpr size_t kCount = sizeof kClasses / sizeof kClasses[0];

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return odokit::GetServerClassObject(kClasses, kCount, clsid, iid, object);
}

STDAPI DllCanUnloadNow()
{
    return odokit::CanUnloadNow();
}

STDAPI DllRegisterServer()
{
    return odokit::RegisterServer(kClasses, kCount, kittest::FailingStep());
}

STDAPI DllUnregisterServer()
{
    return odokit::UnregisterServer(kClasses, kCount);
}
