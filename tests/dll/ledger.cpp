/*
 * Builds a test table in a data object and holds the texts expected when it is read back. Fill
 * supplies the columns and rows, kFields describes the field list, and Value and Record give the
 * expected values from kValues. The three are written by hand and share the column order, so a
 * change to a column or row must be made in each of them.
 */
#include "tests/dll/ledger.h"

#include <oleauto.h>

#include <algorithm>
#include <initializer_list>


namespace ledger {

namespace {

// The values used, 0.5, 1.5 and -2, are exact in binary, so no rounding shows in their texts.
VARIANT Single(float value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R4;
    v.fltVal = value;
    return v;
}

// An empty list gives an array without elements, not a null value. The data is unlocked after the
// copy because a locked array cannot be destroyed.
VARIANT Bytes(std::initializer_list<unsigned char> bytes)
{
    VARIANT v;
    VariantInit(&v);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    if (array && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        std::copy(bytes.begin(), bytes.end(), static_cast<unsigned char*>(data));
        SafeArrayUnaccessData(array);
    }
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;
    return v;
}

// Null() reads as NULL, but the empty Name of the third record is still a string, and the empty
// Picture of the second is still an array.
const char* const kValues[kRecords][kColumns] = {
    {"I4 1", "BSTR \"Ann\"", "NULL", "R8 2.5", "BSTR \"ann\"", "I4 10", "R4 0.5", "UI1[] 01 02"},
    {"I4 2", "BSTR \"Bob\"", "NULL", "R8 -1.25", "BSTR \"bob\"", "I4 20", "R4 1.5", "UI1[]"},
    {"I4 3", "BSTR \"\"", "NULL", "R8 0", "BSTR \"cy\"", "I4 30", "R4 -2", "UI1[] ff"},
};

}  // namespace

void Fill(testobject::TestDataObject& object)
{
    using testobject::Int;
    using testobject::Null;
    using testobject::Real;
    using testobject::Text;
    // Name and name, like Amount and AMOUNT, differ only in case, so a lookup that ignores case
    // can land on the wrong column.
    object.addColumn(L"Id", VT_I4)
        .addColumn(L"Name", VT_BSTR)
        .addColumn(L"Owner", VT_UNKNOWN)
        .addColumn(L"Amount", VT_R8)
        .addColumn(L"name", VT_BSTR)
        .addColumn(L"Amount(1)", VT_I4)
        .addColumn(L"AMOUNT", VT_R4)
        .addColumn(L"Picture", VT_ARRAY | VT_UI1);
    object.addRow({Int(1), Text(L"Ann"), Null(), Real(2.5), Text(L"ann"), Int(10), Single(0.5f), Bytes({1, 2})});
    object.addRow({Int(2), Text(L"Bob"), Null(), Real(-1.25), Text(L"bob"), Int(20), Single(1.5f), Bytes({})});
    object.addRow({Int(3), Text(L""), Null(), Real(0), Text(L"cy"), Int(30), Single(-2.0f), Bytes({0xFF})});
}

// Owner has no entry, so later fields sit one place before their columns: Amount is column 3 but
// field 2. AMOUNT holds VT_R4 yet is expected with the same type and size as the VT_R8 Amount.
const char kFields[] =
    "7 fields\n"
    "  field(52) name=\"Id\" type=4 size=4 stringAttr=0 aux=0,1,0,0,0 texts=null,null,null\n"
    "  field(52) name=\"Name\" type=11 size=131070 stringAttr=2 aux=0,1,0,0,0 texts=null,null,null\n"
    "  field(52) name=\"Amount\" type=6 size=8 stringAttr=0 aux=0,1,0,0,0 texts=null,null,null\n"
    "  field(52) name=\"name\" type=11 size=131070 stringAttr=2 aux=0,1,0,0,0 texts=null,null,null\n"
    "  field(52) name=\"Amount(1)\" type=4 size=4 stringAttr=0 aux=0,1,0,0,0 texts=null,null,null\n"
    "  field(52) name=\"AMOUNT\" type=6 size=8 stringAttr=0 aux=0,1,0,0,0 texts=null,null,null\n"
    "  field(52) name=\"Picture\" type=14 size=-1 stringAttr=0 aux=0,1,0,0,0 texts=null,null,null\n";

std::string Value(int record, int column)
{
    return kValues[record][column];
}

// Record(1) starts with I4 2 | BSTR "Bob" | NULL. Indexes count from 0 and are not checked.
std::string Record(int record)
{
    std::string text;
    for (int column = 0; column < kColumns; ++column) text += (column ? " | " : "") + Value(record, column);
    return text;
}

}  // namespace ledger
