// The floor DLL. It holds the data object's rowset interfaces as the driver's
// cursor does and makes the same calls on the object for each read: the record
// count and MoveFirst for the first record, MoveNext and IsEOF for the next,
// GetColumnValue for a value. Nothing else: no error records, no guard.
#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <new>

#include "bench/floor/floor.h"
#include "dataobject/rowsource.h"

// After a successful attach exactly one of the two pointers is set, and it holds the reference
// that keeps the object alive. The exports choose the interface by testing rowSource2.
struct FloorRowset {
    IRowSource2* rowSource2;
    IRowSource* rowSource;
};

namespace {

constexpr int32_t kSuccess = 0;
constexpr int32_t kOutOfMemory = 10;
constexpr int32_t kFailed = 11;
constexpr int32_t kInvalidArgument = 12;
constexpr int32_t kEndOfRowset = 500;

// Any success code, S_FALSE included, becomes 0; the particular failure code is lost.
int32_t Status(HRESULT result)
{
    return SUCCEEDED(result) ? kSuccess : kFailed;
}

}  // namespace

extern "C" {

// The caller's pointer is cleared before anything can fail, so it is null after each failing
// return. The object gets no AddRef of its own: the reference from QueryInterface serves until
// FloorClose.
int32_t __stdcall FloorAttach(IUnknown* object, FloorRowset** rowset)
{
    *rowset = nullptr;
    if (!object) return kInvalidArgument;
    FloorRowset* made = new (std::nothrow) FloorRowset{nullptr, nullptr};
    if (!made) return kOutOfMemory;
    object->QueryInterface(__uuidof(IRowSource2), reinterpret_cast<void**>(&made->rowSource2));
    // The pointers decide, not the HRESULTs, since a failed QueryInterface sets its out pointer to
    // null.
    if (!made->rowSource2) object->QueryInterface(__uuidof(IRowSource), reinterpret_cast<void**>(&made->rowSource));
    if (!made->rowSource2 && !made->rowSource) {
        delete made;
        return kFailed;
    }
    *rowset = made;
    return kSuccess;
}

int32_t __stdcall FloorClose(FloorRowset* rowset)
{
    if (!rowset) return kSuccess;
    if (rowset->rowSource2) rowset->rowSource2->Release();
    if (rowset->rowSource) rowset->rowSource->Release();
    delete rowset;
    return kSuccess;
}

// Only moves the position; DbReadVariantColumnValue fetches the values. Kind 1 goes to the first
// record, kind 2 to the next, and other kinds fail. required must not be null, but nothing is
// written to it.
int32_t __stdcall DbReadRecord(FloorRowset* rowset, uint32_t readKind, const VARIANT*, void* required, void**)
{
    if (!rowset || !required) return kInvalidArgument;
    LONG count = 0;
    VARIANT_BOOL flag = VARIANT_FALSE;
    HRESULT result;
    if (readKind == 1) {
        if (rowset->rowSource2) {
            result = rowset->rowSource2->GetRecordCount(&count);
            // An empty rowset answers 500 here, before MoveFirst is tried, so it reads as the end
            // and not as a failure.
            if (SUCCEEDED(result) && count == 0) return kEndOfRowset;
            if (SUCCEEDED(result)) result = rowset->rowSource2->MoveFirst();
        } else {
            result = rowset->rowSource->GetRecordCount(&count);
            if (SUCCEEDED(result) && count == 0) return kEndOfRowset;
            if (SUCCEEDED(result)) result = rowset->rowSource->MoveFirst(&flag);
            if (SUCCEEDED(result) && !flag) result = E_FAIL;
        }
        return Status(result);
    }
    if (readKind != 2) return kFailed;
    if (rowset->rowSource2) {
        result = rowset->rowSource2->MoveNext();
        if (SUCCEEDED(result)) result = rowset->rowSource2->IsEOF(&flag);
    } else {
        result = rowset->rowSource->MoveNext(&flag);
        if (SUCCEEDED(result) && !flag) result = E_FAIL;
        // flag is reused: once MoveNext's answer has passed the check above, IsEOF overwrites it,
        // and true then means 500.
        if (SUCCEEDED(result)) result = rowset->rowSource->IsEOF(&flag);
    }
    if (FAILED(result)) return kFailed;
    return flag ? kEndOfRowset : kSuccess;
}

int32_t __stdcall DbReadVariantColumnValue(FloorRowset* rowset, const int32_t* binding, void*, void*, VARIANT* value,
                                           void**)
{
    // binding points straight at the column number, which goes to the object unchanged.
    if (!rowset || !binding) return kInvalidArgument;
    return Status(rowset->rowSource2 ? rowset->rowSource2->GetColumnValue(*binding, value)
                                     : rowset->rowSource->GetColumnValue(*binding, value));
}

}  // extern "C"
