// The data object's rowset interfaces, the C++ mirror of dataobject/rowsource.idl
// (the declaration that COM and other languages see; tests/abi holds the two
// together). The data object is a COM server outside the driver, so the order of
// the table entries is binary contract: every entry sits at its absolute slot
// (0 to 2 are IUnknown's). The legacy interface has entries the driver never
// calls; they keep their place as Unused<slot> and are declared without
// parameters because nothing ever calls them. GetColumnType's VARTYPE* is the
// IDL's SHORT*: the same two bytes, declared signed there for languages that
// have no unsigned 16-bit type.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

struct IRowSource2 : public IUnknown {
    virtual HRESULT __stdcall GetColumnCount(SHORT* count) = 0;                   // 3
    virtual HRESULT __stdcall GetRecordCount(LONG* count) = 0;                    // 4
    virtual HRESULT __stdcall GetColumnName(LONG index, BSTR* name) = 0;          // 5
    virtual HRESULT __stdcall GetColumnType(LONG index, VARTYPE* type) = 0;       // 6
    virtual HRESULT __stdcall GetColumnValue(LONG index, VARIANT* value) = 0;     // 7
    virtual HRESULT __stdcall MoveFirst() = 0;                                    // 8
    virtual HRESULT __stdcall MoveNext() = 0;                                     // 9
    virtual HRESULT __stdcall GetBookmark(VARIANT* bookmark) = 0;                 // 10
    // The bookmark travels by value, all 16 bytes on the stack; the caller keeps it.
    virtual HRESULT __stdcall GotoBookmark(VARIANT bookmark) = 0;                 // 11
    virtual HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) = 0;                     // 12
};

struct IRowSource : public IUnknown {
    virtual HRESULT __stdcall Unused3() = 0;                                      // 3
    virtual HRESULT __stdcall Unused4() = 0;                                      // 4
    virtual HRESULT __stdcall Unused5() = 0;                                      // 5
    virtual HRESULT __stdcall Unused6() = 0;                                      // 6
    virtual HRESULT __stdcall GetRecordCount(LONG* count) = 0;                    // 7
    virtual HRESULT __stdcall Unused8() = 0;                                      // 8
    virtual HRESULT __stdcall Unused9() = 0;                                      // 9
    virtual HRESULT __stdcall Unused10() = 0;                                     // 10
    virtual HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) = 0;                     // 11
    // The legacy moves report a refusal through the flag, not the HRESULT.
    virtual HRESULT __stdcall MoveNext(VARIANT_BOOL* moved) = 0;                  // 12
    virtual HRESULT __stdcall MoveFirst(VARIANT_BOOL* moved) = 0;                 // 13
    virtual HRESULT __stdcall GetColumnCount(SHORT* count) = 0;                   // 14
    virtual HRESULT __stdcall Unused15() = 0;                                     // 15
    virtual HRESULT __stdcall Unused16() = 0;                                     // 16
    virtual HRESULT __stdcall GetColumnValue(LONG index, VARIANT* value) = 0;     // 17
    virtual HRESULT __stdcall GetColumnName(LONG index, BSTR* name) = 0;          // 18
    // The index travels as a VT_I2 VARIANT by value, all 16 bytes on the stack.
    virtual HRESULT __stdcall GetColumnType(VARIANT index, VARTYPE* type) = 0;    // 19
};

__CRT_UUID_DECL(IRowSource2, 0xF4ED51D0, 0xE0D5, 0x11D1, 0x92, 0xB3, 0x00, 0xA0, 0xC9, 0x27, 0x65, 0xB4)
__CRT_UUID_DECL(IRowSource, 0x7C5A4C13, 0xA559, 0x11D0, 0x88, 0x1A, 0x00, 0xAA, 0x00, 0xBA, 0x30, 0xB7)

// The type library that describes both interfaces (library OdoRowSource, version 1.1, which also
// holds the data-object kit's own IRowBlocks, object/odokit/blocks.h).
inline constexpr GUID LIBID_OdoRowSource = {0x17ddd79b, 0x0922, 0x4383, {0xae, 0x38, 0x4a, 0xc5, 0xc9, 0xf0, 0xef, 0xb1}};
