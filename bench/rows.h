// The benchmarks' data object: eleven columns of the types the driver maps, in
// as many records as a benchmark asks for, on IRowSource2 or on IRowSource. It
// is made with the data-object kit in the benchmark's own process. Its values
// come from the record number, and only its text values allocate (a BSTR each),
// so that what a host pays on top of the object shows.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "dataobject/rowsource.h"
#include "object/odokit/odokit.h"

namespace benchrows {

constexpr SHORT kColumns = 11;

enum class Face { RowSource2, RowSource };

const char* FaceName(Face face);

// A new object of `records` records, with one reference for the caller; null
// when it cannot be made.
IUnknown* NewRows(Face face, LONG records);

// Serves the class of `face` (of `records` records) to CoCreateInstance in this
// process for as long as it lives, so that the driver can log on to it by its
// braced CLSID without anything being registered.
class Served {
public:
    Served(Face face, LONG records);
    ~Served();
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;

    HRESULT result() const { return m_result; }
    const CLSID& clsid() const;
    // The braced CLSID: the logon text and the name of the one table.
    const wchar_t* name() const;

private:
    Face m_face;
    DWORD m_cookie = 0;
    HRESULT m_result;
};

}  // namespace benchrows
