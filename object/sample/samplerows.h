// A small data object for the demo host and the benchmarks: a product list of
// any length, offered through IRowSource2, with bookmarks. Its values are made
// from the record number, so that a long list costs no memory.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "dataobject/rowsource.h"

namespace samples {

// {5B0E2F6A-7C1D-4E8B-9A3F-2D6C8E1B4A70}
extern const CLSID CLSID_SampleRows;
extern const wchar_t kSampleRowsClassId[];

class SampleRows : public IRowSource2 {
public:
    explicit SampleRows(LONG records);
    virtual ~SampleRows() = default;

    // IUnknown
    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override;
    ULONG __stdcall AddRef() override;
    ULONG __stdcall Release() override;

    // IRowSource2
    HRESULT __stdcall GetColumnCount(SHORT* count) override;
    HRESULT __stdcall GetRecordCount(LONG* count) override;
    HRESULT __stdcall GetColumnName(LONG index, BSTR* name) override;
    HRESULT __stdcall GetColumnType(LONG index, VARTYPE* type) override;
    HRESULT __stdcall GetColumnValue(LONG index, VARIANT* value) override;
    HRESULT __stdcall MoveFirst() override;
    HRESULT __stdcall MoveNext() override;
    HRESULT __stdcall GetBookmark(VARIANT* bookmark) override;
    HRESULT __stdcall GotoBookmark(VARIANT bookmark) override;
    HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) override;

private:
    volatile LONG m_references = 1;
    LONG m_records;
    LONG m_position = 0;
};

// Serves SampleRows objects of `records` records to CoCreateInstance for as long
// as it lives, in this process only.
class SampleRowsRegistration {
public:
    explicit SampleRowsRegistration(LONG records);
    ~SampleRowsRegistration();
    SampleRowsRegistration(const SampleRowsRegistration&) = delete;
    SampleRowsRegistration& operator=(const SampleRowsRegistration&) = delete;
    HRESULT result() const { return m_result; }

private:
    class Factory;
    Factory* m_factory;
    DWORD m_cookie = 0;
    HRESULT m_result;
};

}  // namespace samples
