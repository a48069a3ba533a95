// The million orders of the sample through the driver, once over IRowSource2 and
// once over the legacy IRowSource: every record read, then each of its eleven
// values. The objects are made in this process from the sample's own tables, so
// nothing needs registering. It prints the time per record for each interface.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>

#include "host/kit/driverdll.h"
#include "host/kit/hostrecords.h"
#include "object/sample/odosample.h"
#include "object/sample/orders.h"

namespace {

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The fastest of three walks, in seconds; negative when the walk went wrong.
double Walk(const DriverDll& dll, const odokit::Class& cls, long& records)
{
    IUnknown* made = nullptr;
    if (FAILED(odokit::CreateObject(cls, IID_PPV_ARGS(&made)))) return -1;
    VARIANT object;
    VariantInit(&object);
    V_VT(&object) = VT_UNKNOWN;
    V_UNKNOWN(&object) = made;
    host::RowsetHandle* rowset = nullptr;
    host::ErrorInfo* error = nullptr;
    int32_t words[3];
    double best = -1;
    if (dll.DbAttachToRowset(object, nullptr, &rowset, &words[0], &words[1], &words[2], &error) == 0) {
        const int columns = cls.table->columnCount;
        host::FieldBinding* bindings[16] = {};
        for (int c = 0; c < columns; ++c) {
            const host::FieldReference reference = {0, 1, c + 1, nullptr, 0, 0};
            dll.DbBindToField(rowset, &reference, &bindings[c], &error);
        }
        for (int pass = 0; pass < 3; ++pass) {
            int required = 0;
            records = 0;
            VARIANT v;
            VariantInit(&v);
            const double start = Now();
            for (int32_t status = dll.DbReadRecord(rowset, 1, nullptr, &required, &error); status == 0;
                 status = dll.DbReadRecord(rowset, 2, nullptr, &required, &error)) {
                for (int c = 0; c < columns; ++c) {
                    dll.DbReadVariantColumnValue(rowset, bindings[c], nullptr, nullptr, &v, &error);
                    VariantClear(&v);
                }
                ++records;
            }
            const double seconds = Now() - start;
            if (best < 0 || seconds < best) best = seconds;
        }
        for (int c = 0; c < columns; ++c) dll.DbFreeFieldBinding(bindings[c]);
        dll.DbCloseRowset(rowset, nullptr);
    }
    if (error) best = -1;
    dll.DbFreeErrorInfo(error);
    made->Release();
    return best;
}

}  // namespace

int main()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    DriverDll dll;
    if (!dll.loaded()) {
        std::printf("%s\n", dll.problem());
        return 1;
    }
    dll.DbInitialize(nullptr, nullptr, nullptr);
    const odokit::Class classes[] = {
        {odosample::kBigOrdersClassId, L"OdoSample.BigOrders", L"IRowSource2", &odosample::kBigOrdersTable},
        {odosample::kBigLegacyOrdersClassId, L"OdoSample.BigLegacyOrders", L"IRowSource",
         &odosample::kBigLegacyOrdersTable},
    };
    std::printf("the million orders, 11 values a record, best of 3 walks through the driver\n");
    int result = 0;
    for (const odokit::Class& cls : classes) {
        long records = 0;
        const double seconds = Walk(dll, cls, records);
        if (seconds < 0 || records != odosample::kBigOrderCount) {
            std::printf("%-12ls the walk failed\n", cls.title);
            result = 1;
            continue;
        }
        std::printf("%-12ls %.3f s, %.0f ns per record\n", cls.title, seconds, seconds * 1e9 / records);
    }
    dll.DbTerminate(nullptr, nullptr);
    CoUninitialize();
    return result;
}
