// The whole road of a host through the built driver: the dialog, the logon by
// ProgID or braced CLSID or the attach to the host's own object, the catalogue,
// the field lists, bindings, every record, bookmarks, values, and every release.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/hostside.h"
#include "tests/dll/ledger.h"
#include "tests/testobject/testobject.h"

using hostside::DriverErrors;
using hostside::HostMemory;
using testobject::ClassRegistration;
using testobject::Face;
using testobject::Offer;
using testobject::TestDataObject;

namespace {

// Runs a test object with known ledger records through the driver's calls and compares statuses,
// dumped structures and record texts with expected values. The Road tests start either from a
// logon or from an attach, and both routes meet in one shared walk over the rowset. The object's
// reference count is checked at each stage, so a reference kept too long or given up too early
// shows up where it happens. Smaller tests cover an object without columns and field references
// that must be refused.
enum class Entry { ProgID, ClassId, AttachUnknown, AttachByRefUnknown, AttachVariantChain };

// The text becomes half of a test name, so it has to stay unique and hold only letters, digits and
// underscores, as GoogleTest requires. The "?" after the switch is reached only by a value outside
// the enumeration.
const char* EntryName(Entry entry)
{
    switch (entry) {
    case Entry::ProgID: return "ProgID";
    case Entry::ClassId: return "ClassId";
    case Entry::AttachUnknown: return "AttachUnknown";
    case Entry::AttachByRefUnknown: return "AttachByRefUnknown";
    case Entry::AttachVariantChain: return "AttachVariantChain";
    }
    return "?";
}

// Supplies the part of a test name that tells the offered interfaces, under the same naming limits
// as EntryName.
const char* OfferName(Offer offer)
{
    switch (offer) {
    case Offer::RowSource2: return "RowSource2";
    case Offer::RowSource: return "RowSource";
    case Offer::Both: return "Both";
    case Offer::Neither: return "Neither";
    }
    return "?";
}

// Works on its own copy, so the caller's spelling stays available for comparison. Letters are
// changed one wchar_t at a time by the rules of the current C locale.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Builds the expected dump of the single table an object shows. The same quoted name stands in
// both name fields, and everything else is fixed text that must agree with hostside::DumpTable
// character for character.
std::string TableRecord(const std::wstring& name)
{
    const std::string quoted = hostside::Quoted(name.c_str());
    return "table(76) name=" + quoted + " auxText1=null secondName=" + quoted +
           " auxCount=0 auxList1=null auxInt1=1 auxText2=null auxShort1=0 auxShort2=0 auxText3=null auxShort3=0"
           " auxText4=null auxData=null auxInt2=0 ownsAuxData=1 auxList2=null auxShort4=0 auxShort5=0\n"
           "  coll(12) 0\n";
}

// Reads the zero-based column index from the first four bytes of the binding, so it depends on the
// driver keeping the index there. A null binding gives -1, which no real column can have.
int32_t Index(const host::FieldBinding* binding)
{
    return binding ? *reinterpret_cast<const int32_t*>(binding) : -1;
}

// Each test runs for one pair of offered interfaces and way in. The helpers return void because
// ASSERT_ macros need that, and a failed ASSERT_ leaves only the helper it stands in, not its
// caller.
class Road : public hostside::HostTest, public ::testing::WithParamInterface<std::tuple<Offer, Entry>> {
protected:
    Offer offer() const { return std::get<0>(GetParam()); }
    Entry entry() const { return std::get<1>(GetParam()); }
    // True only when RowSource is the sole interface. An object offering both counts as not legacy
    // and must therefore supply bookmarks.
    bool legacy() const { return offer() == Offer::RowSource; }
    // The cursor holds one reference for each rowset interface the object offers.
    LONG cursorReferences() const { return offer() == Offer::Both ? 2 : 1; }

    // Turns a failed read into text such as "<13>", so that it appears as a mismatch at its own
    // column in the compared record. The VARIANT is cleared on both paths, which frees any string
    // or object the driver put into it.
    std::string readValue(host::RowsetHandle* rowset, const host::FieldBinding* binding, DriverErrors& errors)
    {
        VARIANT value;
        VariantInit(&value);
        const int32_t status = dll.DbReadVariantColumnValue(rowset, binding, nullptr, nullptr, &value, errors.out());
        std::string text = status == 0 ? hostside::VariantText(value) : "<" + std::to_string(status) + ">";
        VariantClear(&value);
        return text;
    }

    // Joins the values in the order of the bindings, for example "a | b | c" for three of them,
    // with no separator before the first. The result is compared with ledger::Record, so the
    // separator must be the same in both.
    std::string readRecord(host::RowsetHandle* rowset, const std::vector<host::FieldBinding*>& bindings,
                           DriverErrors& errors)
    {
        std::string text;
        for (size_t i = 0; i < bindings.size(); ++i) text += (i ? " | " : "") + readValue(rowset, bindings[i], errors);
        return text;
    }

    void walk(host::RowsetHandle* rowset, bool attached);
    void logOnAndWalk(TestDataObject& object);
    void attachAndWalk(TestDataObject& object);
};

// The rowset part of the road, the same for a query and for an attach.
void Road::walk(host::RowsetHandle* rowset, bool attached)
{
    // These errors collect for the whole walk and are dumped once at the end, after calls that
    // succeed and calls that are refused.
    DriverErrors errors(dll);
    int required = 0;

    // Starts at a value the driver would not return here, so a count it never wrote cannot pass
    // for a right one.
    uint32_t fieldCount = 99;
    host::FieldInfo** fields = nullptr;
    ASSERT_EQ(0, dll.DbFetchRowsetFields(rowset, &fieldCount, &fields, errors.out()));
    EXPECT_EQ(ledger::kFields, hostside::DumpFields(fieldCount, fields));
    EXPECT_EQ(0, dll.DbFreeFieldList(fieldCount, fields));

    // By number every column counts, the one without a value type included.
    std::vector<host::FieldBinding*> byNumber;
    // Field numbers start at 1 and binding indexes at 0: number 1 must give index 0, and number 8,
    // the last column, index 7.
    for (int32_t number = 1; number <= ledger::kColumns; ++number) {
        // The second member picks the kind of reference: 1 looks at the number, 2 at the name
        // together with the occurrence. The unused members stay zero or null.
        const host::FieldReference reference{0, 1, number, nullptr, 0, 0};
        host::FieldBinding* binding = nullptr;
        EXPECT_EQ(0, dll.DbBindToField(rowset, &reference, &binding, errors.out())) << number;
        EXPECT_EQ(number - 1, Index(binding));
        byNumber.push_back(binding);
    }
    // By the names of the field list, counting earlier fields of the same name in
    // any letter case. The second AMOUNT is asked for as "AMOUNT(1)", which the
    // column Amount(1) answers before the third column named amount.
    struct ByName {
        const wchar_t* name;
        uint32_t occurrence;
        int32_t index;
    };
    // The occurrence counts from 0. For {L"name", 1, 4} the column Name at index 1 is occurrence
    // 0, so occurrence 1 is the next column of that name in any letter case, at index 4. Two
    // entries lead to index 5, so two separate bindings to one column must work side by side.
    const ByName kByName[] = {{L"Id", 0, 0},     {L"Name", 0, 1},      {L"Amount", 0, 3},
                              {L"name", 1, 4},   {L"Amount(1)", 0, 5}, {L"AMOUNT", 1, 5},
                              {L"Picture", 0, 7}};
    std::vector<host::FieldBinding*> byName;
    for (const ByName& b : kByName) {
        const host::FieldReference reference{0, 2, 0, b.name, 0, b.occurrence};
        host::FieldBinding* binding = nullptr;
        EXPECT_EQ(0, dll.DbBindToField(rowset, &reference, &binding, errors.out()));
        EXPECT_EQ(b.index, Index(binding)) << hostside::Utf8(b.name) << '(' << b.occurrence << ')';
        byName.push_back(binding);
    }

    int32_t records = -1;
    EXPECT_EQ(0, dll.DbGetNRecords(rowset, nullptr, &records, errors.out()));
    EXPECT_EQ(ledger::kRecords, records);

    // An attached rowset is already on its first record; the kind-1 read repeats the move.
    if (attached) {
        EXPECT_EQ(ledger::Record(0), readRecord(rowset, byNumber, errors));
    }
    // Kind 1 goes to the first record whatever the position was. A query needs this call before
    // its first values are read.
    EXPECT_EQ(0, dll.DbReadRecord(rowset, 1, nullptr, &required, errors.out()));
    EXPECT_EQ(ledger::Record(0), readRecord(rowset, byNumber, errors));
    // Each name binding must read the value of the column its index promised, which shows that the
    // index is the one the driver really reads by.
    for (size_t i = 0; i < byName.size(); ++i)
        EXPECT_EQ(ledger::Value(0, kByName[i].index), readValue(rowset, byName[i], errors));

    // Kind 2 moves one record forward, here from record 0 to record 1, where the bookmark is then
    // taken.
    EXPECT_EQ(0, dll.DbReadRecord(rowset, 2, nullptr, &required, errors.out()));
    EXPECT_EQ(ledger::Record(1), readRecord(rowset, byNumber, errors));
    VARIANT untouched;
    VariantInit(&untouched);
    // The pointer is passed in and out. It starts at a VARIANT of the host's so that the driver's
    // clearing of it can be seen: it comes back as a new bookmark, or as null with status 13 from
    // a legacy object.
    VARIANT* bookmark = &untouched;
    EXPECT_EQ(legacy() ? 13 : 0, dll.DbGetBookmark(rowset, &bookmark, errors.out()));
    EXPECT_NE(&untouched, bookmark) << "the bookmark is cleared first";
    // If the driver left the pointer alone, it must not reach DbFreeBookmark below, since it would
    // name a local variable of this function.
    if (bookmark == &untouched) bookmark = nullptr;
    EXPECT_EQ(legacy(), bookmark == nullptr);

    EXPECT_EQ(0, dll.DbReadRecord(rowset, 2, nullptr, &required, errors.out()));
    EXPECT_EQ(ledger::Record(2), readRecord(rowset, byNumber, errors));
    // Record 2 was the last, so one more move forward returns 500.
    EXPECT_EQ(500, dll.DbReadRecord(rowset, 2, nullptr, &required, errors.out()));

    if (bookmark) {
        const std::string taken = hostside::VariantText(*bookmark);
        // Kind 5 goes to a bookmark. The position is past the end by now, so reading record 1
        // again proves that the bookmark moved the rowset and not merely that it had stayed there.
        EXPECT_EQ(0, dll.DbReadRecord(rowset, 5, bookmark, &required, errors.out()));
        EXPECT_EQ(ledger::Record(1), readRecord(rowset, byNumber, errors));
        EXPECT_EQ(taken, hostside::VariantText(*bookmark)) << "the host's bookmark stays the host's";
    } else {
        // A bookmark the host kept from elsewhere means nothing to a legacy object.
        VARIANT kept;
        VariantInit(&kept);
        kept.vt = VT_BSTR;
        kept.bstrVal = SysAllocString(L"row 1");
        EXPECT_EQ(13, dll.DbReadRecord(rowset, 5, &kept, &required, errors.out()));
        VariantClear(&kept);
    }
    // Kinds 3 and 0 are both refused, but with different statuses: 13 for kind 3 and 11 for kind
    // 0.
    EXPECT_EQ(13, dll.DbReadRecord(rowset, 3, nullptr, &required, errors.out()));
    EXPECT_EQ(11, dll.DbReadRecord(rowset, 0, nullptr, &required, errors.out()));

    // With a legacy object the bookmark is null here, and freeing null must still return 0. The
    // bindings are freed next, while the rowset is still open, because the callers close it after
    // this function returns.
    EXPECT_EQ(0, dll.DbFreeBookmark(bookmark));
    for (host::FieldBinding* binding : byNumber) EXPECT_EQ(0, dll.DbFreeFieldBinding(binding));
    for (host::FieldBinding* binding : byName) EXPECT_EQ(0, dll.DbFreeFieldBinding(binding));
    // The refused reads above also received errors.out(), so this shows that they report through
    // their status alone and leave no error text behind.
    EXPECT_EQ("no error\n", errors.dump());
}

// Takes the object through dialog, logon, catalogue and query, then hands the rowset to walk. What
// the driver gave out is released at the end, and the reference count is checked after the logon,
// the column listing, the opening and the closing of the rowset.
void Road::logOnAndWalk(TestDataObject& object)
{
    // Declared first so that it is destroyed last and the name can be resolved during the whole
    // logon. It is gone again when the caller compares the final reference count.
    ClassRegistration registration(object.unknown());
    const std::wstring name = entry() == Entry::ProgID ? registration.progID() : registration.classIdText();
    HostMemory memory;
    const host::LogonInfo* current = memory.logon(memory.collection({}));

    host::LogonInfo* dialog = nullptr;
    ASSERT_EQ(0, dll.DbFetchLogonUIInfo(nullptr, current, nullptr, nullptr, &dialog, nullptr));
    EXPECT_EQ(hostside::LogonRecord(hostside::DialogForm(hostside::kEnglish, L"")), hostside::DumpLogon(dialog));
    // Points into the dialog tree itself, not at a copy, so writing through it changes what
    // DbFreeLogonInfo later walks.
    host::DbProperty* driverEntry = hostside::DialogProgIdEntry(dialog);
    ASSERT_NE(nullptr, driverEntry);

    // The user's input goes into a copy of the dialog that the host keeps, or into
    // the driver's own tree as a value of the host's, taken back before the tree
    // is released.
    const host::LogonInfo* filled = dialog;
    host::DbValue* driverValue = nullptr;
    if (entry() == Entry::ProgID) {
        host::LogonInfo* copy = memory.logon(memory.copy(dialog->logonProperties));
        hostside::DialogProgIdEntry(copy)->value = memory.string(name.c_str());
        filled = copy;
    } else {
        // The driver's own value is remembered here because the entry is about to point at host
        // memory.
        driverValue = driverEntry->value;
        driverEntry->value = memory.string(name.c_str());
    }
    // All input for the logon must be built by now, because changes() at the end is expected to
    // report nothing altered in the host's memory.
    memory.seal();

    host::LogonInfo* plain = nullptr;
    host::ServerHandle* server = nullptr;
    DriverErrors errors(dll);
    int unusedRecord = 0;
    ASSERT_EQ(0, dll.DbLogonServer(filled, &plain, &unusedRecord, nullptr, nullptr, &server, errors.out()))
        << errors.dump();
    // Puts the driver's value back before the dialog is freed. Otherwise the driver would release
    // a string that belongs to the host and lose track of its own.
    if (driverValue) driverEntry->value = driverValue;
    ASSERT_NE(nullptr, server);
    EXPECT_EQ("no error\n", errors.dump());
    EXPECT_EQ(hostside::LogonRecord(hostside::PlainForm(hostside::kEnglish, name)), hostside::DumpLogon(plain));
    EXPECT_EQ(1, object.references()) << "the connection holds the object once";

    wchar_t* serverName = nullptr;
    EXPECT_EQ(0, dll.DbFetchServerName(server, &serverName, nullptr));
    // A null name is replaced by a marker text, so it fails the comparison instead of being read
    // as a string.
    EXPECT_EQ(name, serverName ? serverName : L"<null>");
    dll.DbFreeString(serverName);

    host::TableInfo** tables = nullptr;
    uint32_t tableCount = 99;
    EXPECT_EQ(0, dll.DbFetchTableList(server, nullptr, nullptr, nullptr, &tables, &tableCount, nullptr));
    // Stops here unless there is exactly one table, because tables[0] is read next.
    ASSERT_EQ(1u, tableCount);
    EXPECT_EQ(TableRecord(name), hostside::DumpTable(tables[0]));
    EXPECT_EQ(0, dll.DbFreeTableList(&tableCount, tables));

    // The table is found in any letter case and named as the host spelled it.
    host::TableInfo* table = nullptr;
    EXPECT_EQ(0, dll.DbFetchTableInfo(server, Lower(name).c_str(), &table, nullptr));
    EXPECT_EQ(TableRecord(Lower(name)), hostside::DumpTable(table));
    EXPECT_EQ(0, dll.DbFreeTableInfo(table));
    // The pointer is set to a non-null address that is never read through. Finding null afterwards
    // proves that the driver cleared it when it answered 230 for an unknown name.
    table = reinterpret_cast<host::TableInfo*>(&unusedRecord);
    EXPECT_EQ(230, dll.DbFetchTableInfo(server, (name + L"x").c_str(), &table, nullptr));
    EXPECT_EQ(nullptr, table);

    uint32_t fieldCount = 99;
    host::FieldInfo** fields = nullptr;
    EXPECT_EQ(0, dll.DbFetchTableFields(server, L"", nullptr, nullptr, nullptr, &fieldCount, &fields, errors.out()));
    EXPECT_EQ(ledger::kFields, hostside::DumpFields(fieldCount, fields));
    EXPECT_EQ(0, dll.DbFreeFieldList(fieldCount, fields));
    EXPECT_EQ(1, object.references()) << "the column listing's cursor is gone";

    host::RowsetHandle* rowset = nullptr;
    ASSERT_EQ(0, dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &rowset, nullptr, nullptr));
    ASSERT_NE(nullptr, rowset);
    // The connection holds one reference and the open cursor adds its own: 1 + 2 = 3 for an object
    // offering both interfaces, 1 + 1 = 2 otherwise.
    EXPECT_EQ(1 + cursorReferences(), object.references());
    walk(rowset, false);
    EXPECT_EQ(0, dll.DbCloseRowset(rowset, nullptr));
    EXPECT_EQ(1, object.references());

    // The plain form names the same object as the host's own record in other letter case.
    int required = 0;
    // The status is 0 whether or not the records match, so the answer lies only in this value. It
    // starts at -1 for the first call and still holds 1 before the second, so both answers must
    // really be written.
    int16_t matched = -1;
    const host::LogonInfo* same = memory.plainLogon(Lower(name));
    const host::LogonInfo* other = memory.plainLogon(L"Other.Object");
    EXPECT_EQ(0, dll.DbMatchLogonInfo(plain, same, nullptr, nullptr, nullptr, &required, &matched));
    EXPECT_EQ(1, matched);
    EXPECT_EQ(0, dll.DbMatchLogonInfo(plain, other, nullptr, nullptr, nullptr, &required, &matched));
    EXPECT_EQ(0, matched);

    // The next dialog starts from the plain form of this logon.
    host::LogonInfo* next = nullptr;
    // The plain form must be enough by itself to fill the dialog again, this time with the name
    // already entered.
    EXPECT_EQ(0, dll.DbFetchLogonUIInfo(nullptr, plain, nullptr, nullptr, &next, nullptr));
    EXPECT_EQ(hostside::LogonRecord(hostside::DialogForm(hostside::kEnglish, name)), hostside::DumpLogon(next));

    EXPECT_EQ(0, dll.DbFreeLogonInfo(next));
    EXPECT_EQ(0, dll.DbFreeLogonInfo(plain));
    EXPECT_EQ(0, dll.DbFreeLogonInfo(dialog));
    EXPECT_EQ(0, dll.DbLogoffServer(server, nullptr));
    // Checked after the frees and the logoff, so it covers changes the driver might make while
    // releasing as well.
    EXPECT_EQ("", memory.changes());
}

// Wraps one object reference in the form under test, attaches to it, walks the rowset and checks
// that the host's reference and VARIANT come back unchanged.
void Road::attachAndWalk(TestDataObject& object)
{
    // The host's own reference, in the form the host hands over.
    IUnknown* held = object.unknown();
    // This is the one reference behind the counts of 1 below. The VARIANTs only borrow it and are
    // never cleared, since VariantClear on inner would release it a second time.
    held->AddRef();
    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_UNKNOWN;
    inner.punkVal = held;
    VARIANT middle;
    VariantInit(&middle);
    middle.vt = VT_VARIANT;
    middle.pvarVal = &inner;
    VARIANT handed;
    VariantInit(&handed);
    switch (entry()) {
    case Entry::AttachUnknown:
        handed = inner;
        break;
    case Entry::AttachByRefUnknown:
        // Points at the local variable held, which therefore has to keep its value until the
        // attach is done.
        handed.vt = VT_BYREF | VT_UNKNOWN;
        handed.ppunkVal = &held;
        break;
    default:
        // The driver has to follow two steps, from handed to middle and from middle to inner,
        // before it meets the object. Neither VT_VARIANT step carries the VT_BYREF flag.
        handed.vt = VT_VARIANT;
        handed.pvarVal = &middle;
        break;
    }

    int32_t canAttach = -1;
    EXPECT_EQ(0, dll.DbCanAttachToRowset(handed, nullptr, &canAttach, nullptr));
    EXPECT_EQ(6, canAttach);
    // Asking whether an attach is possible must leave no reference behind.
    EXPECT_EQ(1, object.references());

    host::RowsetHandle* rowset = nullptr;
    // The sevens show whether the driver writes all three results. Their bitwise OR is 0 only if
    // each of them is 0.
    int32_t words[3] = {7, 7, 7};
    DriverErrors errors(dll);
    ASSERT_EQ(0, dll.DbAttachToRowset(handed, nullptr, &rowset, &words[0], &words[1], &words[2], errors.out()));
    ASSERT_NE(nullptr, rowset);
    EXPECT_EQ(0, words[0] | words[1] | words[2]);
    EXPECT_EQ("no error\n", errors.dump());
    // No connection is involved here: the 1 is the host's reference, and the rest belongs to the
    // cursor, which gives 3 for an object offering both interfaces.
    EXPECT_EQ(1 + cursorReferences(), object.references());

    walk(rowset, true);
    EXPECT_EQ(0, dll.DbCloseRowset(rowset, nullptr));
    EXPECT_EQ(1, object.references());
    // The driver must neither clear nor replace the VARIANT that the host handed over.
    EXPECT_EQ(VT_UNKNOWN, inner.vt);
    EXPECT_EQ(held, inner.punkVal);
    held->Release();
}

TEST_P(Road, WalksEveryRecordAndGivesEveryReferenceBack)
{
    TestDataObject object(offer());
    ledger::Fill(object);
    // An object that offers both interfaces is served through IRowSource2 alone.
    if (offer() == Offer::Both) object.forbid(Face::RowSource);
    // Taken before any registration or host reference exists. The comparison at the end runs after
    // the helper has returned, when its local objects are destroyed too.
    const LONG start = object.references();
    if (entry() == Entry::ProgID || entry() == Entry::ClassId) {
        logOnAndWalk(object);
    } else {
        attachAndWalk(object);
    }
    EXPECT_EQ(start, object.references());
}

// Three offers times five ways in make 15 tests, with names such as Both_AttachUnknown.
// Offer::Neither is left out, since the walk needs an object with a rowset interface.
INSTANTIATE_TEST_SUITE_P(
    EveryWayIn, Road,
    ::testing::Combine(::testing::Values(Offer::RowSource2, Offer::RowSource, Offer::Both),
                       ::testing::Values(Entry::ProgID, Entry::ClassId, Entry::AttachUnknown,
                                         Entry::AttachByRefUnknown, Entry::AttachVariantChain)),
    [](const ::testing::TestParamInfo<std::tuple<Offer, Entry>>& info) {
        return std::string(OfferName(std::get<0>(info.param))) + "_" + EntryName(std::get<1>(info.param));
    });

// A data object without columns: no fields for the table, and for the rowset a
// count of 0 with the host's array pointer left as it was.
class NoColumns : public hostside::HostTest {};

TEST_F(NoColumns, GiveEmptyFieldLists)
{
    TestDataObject object;
    ClassRegistration registration(object.unknown());
    host::ServerHandle* server = logOn(registration.progID());
    ASSERT_NE(nullptr, server);
    DriverErrors errors(dll);
    int hosts = 0;
    uint32_t count = 7;
    // The address of hosts is only a recognisable non-null value and is never read through as a
    // field list.
    host::FieldInfo** fields = reinterpret_cast<host::FieldInfo**>(&hosts);
    EXPECT_EQ(0, dll.DbFetchTableFields(server, L"", nullptr, nullptr, nullptr, &count, &fields, errors.out()));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(nullptr, fields);

    host::RowsetHandle* rowset = nullptr;
    ASSERT_EQ(0, dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &rowset, nullptr, nullptr));
    // Both values are set again because the table call has just written 0 and null, which would
    // hide what the rowset call does with them.
    count = 7;
    fields = reinterpret_cast<host::FieldInfo**>(&hosts);
    EXPECT_EQ(0, dll.DbFetchRowsetFields(rowset, &count, &fields, errors.out()));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(reinterpret_cast<host::FieldInfo**>(&hosts), fields);
    EXPECT_EQ("no error\n", errors.dump());
    EXPECT_EQ(0, dll.DbCloseRowset(rowset, nullptr));
    EXPECT_EQ(0, dll.DbLogoffServer(server, nullptr));
}

// Field references a host may send beyond those of its field list.
class Binds : public hostside::HostTest, public ::testing::WithParamInterface<Offer> {};

TEST_P(Binds, ByNumberAndByNameInEveryForm)
{
    // The last two members are expectations: the status of the bind and the result of Index, with
    // -1 for no binding. Status 400 means that no column answers the reference, and 11 that its
    // kind is unknown.
    struct Bind {
        int32_t kind;
        int32_t number;
        const wchar_t* name;
        uint32_t occurrence;
        int32_t status;
        int32_t index;
    } const binds[] = {
        {1, 0, nullptr, 0, 400, -1},         // field number 0 is no column
        {1, 9, nullptr, 0, 400, -1},         // one past the last column
        {1, -1, nullptr, 0, 400, -1},
        {2, 0, L"owner", 0, 0, 2},           // a column without a value type, by name
        {2, 0, L"NAME", 1, 0, 4},            // no "NAME(1)": the second column named name
        {2, 0, L"Name", 2, 400, -1},         // no "Name(2)" and no third column named name
        {2, 0, L"amount", 2, 400, -1},       // no "amount(2)", and two columns named amount only
        {2, 0, L"Amount(1)", 1, 400, -1},    // neither "Amount(1)(1)" nor a second "Amount(1)"
        {2, 0, L"Missing", 0, 400, -1},
        {2, 0, L"", 0, 400, -1},
        {0, 1, L"Id", 0, 11, -1},            // kinds the driver does not know
        {3, 1, L"Id", 0, 11, -1},
    };
    TestDataObject object(GetParam());
    ledger::Fill(object);
    IUnknown* held = object.unknown();
    VARIANT handed = hostside::Holding(held);
    host::RowsetHandle* rowset = nullptr;
    int32_t words[3];
    DriverErrors errors(dll);
    ASSERT_EQ(0, dll.DbAttachToRowset(handed, nullptr, &rowset, &words[0], &words[1], &words[2], errors.out()));
    for (const Bind& b : binds) {
        const host::FieldReference reference{0, b.kind, b.number, b.name, 0, b.occurrence};
        // Starts at the address of an unrelated variable, so an expected index of -1 is met only
        // if the driver sets the pointer to null when it refuses.
        host::FieldBinding* binding = reinterpret_cast<host::FieldBinding*>(&handed);
        EXPECT_EQ(b.status, dll.DbBindToField(rowset, &reference, &binding, errors.out()))
            << b.kind << ' ' << b.number << ' ' << hostside::Utf8(b.name) << '(' << b.occurrence << ')';
        EXPECT_EQ(b.index, Index(binding));
        // Frees whatever the driver returned, null included, but keeps the starting address away
        // from it in case the pointer was never written.
        if (binding != reinterpret_cast<host::FieldBinding*>(&handed)) dll.DbFreeFieldBinding(binding);
    }
    // The refused binds must show in their status only, without leaving an error behind.
    EXPECT_EQ("no error\n", errors.dump());
    EXPECT_EQ(0, dll.DbCloseRowset(rowset, nullptr));
}

// One run for each interface alone, so that the newer and the legacy path resolve numbers and
// names alike.
INSTANTIATE_TEST_SUITE_P(EachInterface, Binds, ::testing::Values(Offer::RowSource2, Offer::RowSource),
                         [](const ::testing::TestParamInfo<Offer>& info) {
                             return std::string(OfferName(info.param));
                         });

}  // namespace
