// A small data object for the benchmarks and the thread tests: a product list
// of any length, served from the host's own process through IRowSource2, with
// bookmarks. It is made with the data-object kit; its values come from the
// record number, so that a long list costs no memory.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "dataobject/rowsource.h"

namespace samples {

// {5B0E2F6A-7C1D-4E8B-9A3F-2D6C8E1B4A70}
extern const CLSID CLSID_SampleRows;
extern const wchar_t kSampleRowsClassId[];

// A product list of `records` records, with one reference for the caller; null
// when memory runs out.
IRowSource2* NewSampleRows(LONG records);

// Serves product lists of `records` records to CoCreateInstance for as long as it
// lives, in this process only.
class SampleRowsRegistration {
public:
    explicit SampleRowsRegistration(LONG records);
    ~SampleRowsRegistration();
    SampleRowsRegistration(const SampleRowsRegistration&) = delete;
    SampleRowsRegistration& operator=(const SampleRowsRegistration&) = delete;
    HRESULT result() const { return m_result; }

private:
    DWORD m_cookie = 0;
    HRESULT m_result;
};

}  // namespace samples
