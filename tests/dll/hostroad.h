// The whole road of a host, written once and walked on a side: through the built
// driver (DriverSide), or through anything else that answers each export as the
// driver must (the fault sweep's model). Every step's answer is a line of text,
// so that two walks compare as two transcripts and a difference shows as a diff.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/driverapi/driverdll.h"
#include "host/driverapi/hostrecords.h"
#include "host/road/road.h"
#include "tests/testobject/testobject.h"

namespace hostroad {

// The table of every road: four columns, of which Owner has no value type, and
// three records.
struct Column {
    const wchar_t* name;
    VARTYPE type;
};
constexpr int kColumnCount = 4;
constexpr int kRecordCount = 3;
extern const Column kColumns[kColumnCount];
// A record's value in a column, as hostside::VariantText writes it.
const char* Value(int record, int column);
void Fill(testobject::TestDataObject& object);

// The fields the host binds: those of the field list by name, and Owner, which
// has no value type, by its number.
struct Bind {
    const wchar_t* name;  // null: by number
    int32_t number;
};
constexpr size_t kBindCount = 4;
extern const Bind kBinds[kBindCount];
std::string BindName(const Bind& bind);

// One export's answer: its status, what it handed out on one line, and a block of
// further lines (the error chain, record dumps).
struct Step {
    int32_t status = 0;
    std::string detail;
    std::string block;
};

// The texts both sides write.
std::string Escaped(const std::wstring& text);  // "\n" for a line feed, quoted
std::string ChainLine(int32_t code, const std::wstring& message);
std::string NullChainLine(int32_t code);  // a record without a message
std::string FieldText(const wchar_t* name, int32_t valueType, int32_t size, int32_t stringAttr);

class Side {
public:
    virtual ~Side() = default;
    virtual Step logOn() = 0;  // DbLogonServer with the plain form
    virtual Step tableList() = 0;
    virtual Step tableFields() = 0;
    virtual Step query() = 0;   // DbExecuteQuery
    virtual Step attach() = 0;  // DbAttachToRowset with the object as VT_UNKNOWN
    virtual Step rowsetFields() = 0;
    virtual Step bind(size_t bind) = 0;
    virtual Step read(uint32_t kind) = 0;  // kind 5 reads back by the bookmark taken
    virtual Step value(size_t bind) = 0;
    virtual Step takeBookmark() = 0;
    virtual Step count() = 0;
    virtual Step close() = 0;  // the frees of bindings and bookmark, then DbCloseRowset
    virtual Step logOff() = 0;
};

enum class Entry { Logon, Attach };

// Logon, table list, table fields, query (or the attach), rowset fields, binds,
// every record with its values, a bookmark on the second record and a read back
// by it, the count, close, frees and logoff. A step that fails ends what needs
// it: no rowset without a logon, no values without a record.
std::string Walk(Side& side, Entry entry);

// The road through the built driver, on a test data object, walked on the host's
// road (host/road). Every step reports the object's reference count where it
// changes hands; the field lists and the bookmark are fetched into what a host
// set beforehand, so that an export that leaves them shows as "untouched".
class DriverSide : public Side {
public:
    DriverSide(const DriverDll& dll, testobject::TestDataObject& object, std::wstring progID,
               const wchar_t* language = nullptr);
    ~DriverSide() override;

    Step logOn() override;
    Step tableList() override;
    Step tableFields() override;
    Step query() override;
    Step attach() override;
    Step rowsetFields() override;
    Step bind(size_t bind) override;
    Step read(uint32_t kind) override;
    Step value(size_t bind) override;
    Step takeBookmark() override;
    Step count() override;
    Step close() override;
    Step logOff() override;

private:
    std::string references() const;
    std::string chain();  // the chain the export filled, released
    // A field list fetched by `fetch(count, fields)`, and released.
    template <typename Fetch>
    Step fieldList(Fetch fetch);

    road::Exports m_exports;
    road::Road m_road;
    testobject::TestDataObject& m_object;
    std::wstring m_progID;
    const wchar_t* m_language;
    VARIANT* m_bookmark = nullptr;
    bool m_attached = false;
};

}  // namespace hostroad
