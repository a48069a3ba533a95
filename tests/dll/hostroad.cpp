/*
 * Puts a host's calls to the driver into one fixed order and turns each answer into text. Walk
 * asks a Side for a step, gives the Step to a Transcript and branches on the status that comes
 * back. DriverSide answers through m_road, or through m_exports where it presets the out
 * parameters itself, and writes down what it was given before freeing it. The handles in m_road,
 * the bookmark and m_attached carry over between steps, so binds and reads need an open rowset,
 * and close() comes before logOff().
 */
#include "tests/dll/hostroad.h"

#include <oleauto.h>

#include "tests/support/hostside.h"

namespace hostroad {

const Column kColumns[kColumnCount] = {{L"Id", VT_I4}, {L"Name", VT_BSTR}, {L"Owner", VT_UNKNOWN}, {L"Amount", VT_R8}};

// Amount comes before Owner here, so a bind's index is not its column's index: bind 2 is column 3.
// The number counts only where the name is null; the zeros are fillers.
const Bind kBinds[kBindCount] = {{L"Id", 0}, {L"Name", 0}, {L"Amount", 0}, {nullptr, 3}};

namespace {

const char* const kValues[kRecordCount][kColumnCount] = {
    {"I4 1", "BSTR \"Ann\"", "NULL", "R8 2.5"},
    {"I4 2", "BSTR \"Bob\"", "NULL", "R8 -1.25"},
    {"I4 3", "BSTR \"Zo\xc3\xab\"", "NULL", "R8 0"},
};

class Transcript {
public:
    // Returns the status unchanged, so that Walk can log a step and test it in one expression. The
    // block is split at line feeds and indented; for "a\n" the start moves to 2, the block's size,
    // so a final line feed adds no empty line.
    int32_t add(const std::string& name, const Step& step)
    {
        m_text += name + ' ' + std::to_string(step.status);
        if (!step.detail.empty()) m_text += ' ' + step.detail;
        m_text += '\n';
        size_t start = 0;
        while (start < step.block.size()) {
            size_t end = step.block.find('\n', start);
            if (end == std::string::npos) end = step.block.size();
            m_text += "    " + step.block.substr(start, end - start) + '\n';
            start = end + 1;
        }
        return step.status;
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

void Values(Transcript& transcript, Side& side, const bool (&bound)[kBindCount])
{
    for (size_t b = 0; b < kBindCount; ++b) {
        if (bound[b]) transcript.add("DbReadVariantColumnValue(" + BindName(kBinds[b]) + ")", side.value(b));
    }
}

// Both pointer checks must come before the loop: an export that leaves the list alone may leave
// the preset count of 99 too, and the host's own array has one slot.
std::string FieldList(uint32_t count, host::FieldInfo** fields, host::FieldInfo** untouched)
{
    std::string text = "count=" + std::to_string(count);
    if (fields == untouched) return text + " fields untouched";
    if (!fields) return text + " null";
    for (uint32_t i = 0; i < count; ++i) {
        const host::FieldInfo* f = fields[i];
        text += ' ';
        text += f ? FieldText(f->name, f->valueType, f->valueSize, f->stringAttr) : "null";
    }
    return text;
}

}  // namespace

const char* Value(int record, int column)
{
    return kValues[record][column];
}

void Fill(testobject::TestDataObject& object)
{
    using testobject::Int;
    using testobject::Null;
    using testobject::Real;
    using testobject::Text;
    for (const Column& column : kColumns) object.addColumn(column.name, column.type);
    object.addRow({Int(1), Text(L"Ann"), Null(), Real(2.5)});
    object.addRow({Int(2), Text(L"Bob"), Null(), Real(-1.25)});
    object.addRow({Int(3), Text(L"Zo\u00eb"), Null(), Real(0)});
}

std::string BindName(const Bind& bind)
{
    return bind.name ? hostside::Utf8(bind.name) : '#' + std::to_string(bind.number);
}

// Add splits blocks at line feeds, so a raw one in a message would look like a further record.
// Quotes inside the text are not escaped.
std::string Escaped(const std::wstring& text)
{
    std::string out = "\"";
    for (char c : hostside::Utf8(text.c_str())) {
        if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string ChainLine(int32_t code, const std::wstring& message)
{
    return "error " + std::to_string(code) + ' ' + Escaped(message) + '\n';
}

std::string NullChainLine(int32_t code)
{
    return "error " + std::to_string(code) + " null\n";
}

std::string FieldText(const wchar_t* name, int32_t valueType, int32_t size, int32_t stringAttr)
{
    return hostside::Quoted(name) + '/' + std::to_string(valueType) + '/' + std::to_string(size) + '/' +
           std::to_string(stringAttr);
}

std::string Walk(Side& side, Entry entry)
{
    Transcript t;
    if (entry == Entry::Logon) {
        if (t.add("DbLogonServer", side.logOn()) != 0) return t.text();
        t.add("DbFetchTableList", side.tableList());
        t.add("DbFetchTableFields", side.tableFields());
        // A failed query still has a logon to undo, whereas a failed logon or attach ends the walk
        // at once.
        if (t.add("DbExecuteQuery", side.query()) != 0) {
            t.add("DbLogoffServer", side.logOff());
            return t.text();
        }
    } else if (t.add("DbAttachToRowset", side.attach()) != 0) {
        return t.text();
    }
    t.add("DbFetchRowsetFields", side.rowsetFields());
    bool bound[kBindCount] = {};
    for (size_t b = 0; b < kBindCount; ++b)
        bound[b] = t.add("DbBindToField(" + BindName(kBinds[b]) + ")", side.bind(b)) == 0;

    // A host reads until the rowset ends or a read fails; the bound keeps a driver
    // that never ends from keeping the walk.
    bool marked = false;
    int32_t read = t.add("DbReadRecord(1)", side.read(1));
    // Three records take three passes, and the read after the third ends the loop. The bound
    // allows a fourth pass, so one record too many still shows in the transcript before the walk
    // goes on.
    for (int record = 0; read == 0 && record <= kRecordCount; ++record) {
        Values(t, side, bound);
        if (record == 1) marked = t.add("DbGetBookmark", side.takeBookmark()) == 0;
        read = t.add("DbReadRecord(2)", side.read(2));
    }
    // By now the loop has read on from the second record, so its values can come up again only
    // through the bookmark.
    if (marked && t.add("DbReadRecord(5)", side.read(5)) == 0) Values(t, side, bound);
    t.add("DbGetNRecords", side.count());
    t.add("DbCloseRowset", side.close());
    if (entry == Entry::Logon) t.add("DbLogoffServer", side.logOff());
    return t.text();
}

// ---- through the built driver

DriverSide::DriverSide(const DriverDll& dll, testobject::TestDataObject& object, std::wstring progID,
                       const wchar_t* language)
    : m_exports(dll), m_road(m_exports), m_object(object), m_progID(std::move(progID)), m_language(language)
{
}

// The rowset goes before the logon, as in a full walk. Calls made here reach DriverSide's own
// close() and logOff(), even if a derived class overrides them.
DriverSide::~DriverSide()
{
    // A walk that ended early leaves its handles to be released here.
    if (m_road.rowset()) close();
    if (m_road.server()) logOff();
    // Left for an attach that gave no rowset: close() drops this reference itself and clears the
    // flag.
    if (m_attached) m_object.unknown()->Release();
    m_road.freeErrors();
}

std::string DriverSide::references() const
{
    return "refs=" + std::to_string(m_object.references());
}

// The text is complete before the chain is freed, since the records and their messages go with it.
std::string DriverSide::chain()
{
    std::string text;
    for (const host::ErrorInfo* e = m_road.errors(); e; e = e->next) {
        text += e->message ? ChainLine(e->code, e->message) : NullChainLine(e->code);
        if (e->reserved) text += "reserved=" + std::to_string(e->reserved) + '\n';
    }
    m_road.freeErrors();
    return text;
}

// Count and list start with values the host chose, so an export that sets neither gives "count=99
// fields untouched".
template <typename Fetch>
Step DriverSide::fieldList(Fetch fetch)
{
    host::FieldInfo* hosts[1] = {};
    host::FieldInfo** fields = hosts;
    uint32_t count = 99;
    Step s;
    s.status = fetch(&count, &fields);
    s.detail = FieldList(count, fields, hosts);
    s.block = chain();
    // The host's array is on the stack and must not reach the driver's free; a list the export
    // replaced does, after its text has been taken.
    if (fields != hosts) m_exports.freeFieldList(count, fields);
    return s;
}

Step DriverSide::logOn()
{
    hostside::HostMemory memory;
    const host::LogonInfo* logon = memory.plainLogon(m_progID);
    // Sealed once the logon record is built and before the driver sees it, so that changes()
    // afterwards reports what the call altered.
    memory.seal();
    Step s;
    s.status = m_road.logOn(logon, m_language);
    s.detail = std::string(m_road.server() ? "handle " : "no handle ") + references();
    const std::string changes = memory.changes();
    if (!changes.empty()) s.detail += " host records changed: " + changes;
    s.block = hostside::DumpLogon(m_road.plain()) + chain();
    m_road.freePlain();
    return s;
}

Step DriverSide::tableList()
{
    Step s;
    s.status = m_road.fetchTables();
    s.detail = "tables=" + std::to_string(m_road.tableCount());
    // The count is reported even when the list is null; the loop then reads nothing, and a null
    // entry is written as a null name.
    for (uint32_t i = 0; m_road.tables() && i < m_road.tableCount(); ++i)
        s.detail += ' ' + hostside::Quoted(m_road.tables()[i] ? m_road.tables()[i]->name : nullptr);
    m_road.freeTables();
    return s;
}

Step DriverSide::tableFields()
{
    return fieldList([&](uint32_t* count, host::FieldInfo*** fields) {
        return m_exports.fetchTableFields(m_road.server(), L"", count, fields, m_road.errorChain());
    });
}

Step DriverSide::query()
{
    Step s;
    s.status = m_road.query();
    s.detail = std::string(m_road.rowset() ? "handle " : "no handle ") + references();
    return s;
}

Step DriverSide::attach()
{
    // The host's own reference, held until the rowset is closed.
    IUnknown* held = m_object.unknown();
    // Taken before the call, so it is held even if the attach fails. The variant is not cleared
    // here; close() or the destructor gives the reference back.
    held->AddRef();
    m_attached = true;
    const VARIANT handed = hostside::Holding(held);
    // A word the export does not write stays 7 in the transcript.
    int32_t words[3] = {7, 7, 7};
    Step s;
    s.status = m_road.attach(handed, words);
    s.detail = std::string(m_road.rowset() ? "handle " : "no handle ") + "words=" + std::to_string(words[0]) + ',' +
               std::to_string(words[1]) + ',' + std::to_string(words[2]) + ' ' + references();
    s.block = chain();
    return s;
}

Step DriverSide::rowsetFields()
{
    return fieldList([&](uint32_t* count, host::FieldInfo*** fields) {
        return m_exports.fetchRowsetFields(m_road.rowset(), count, fields, m_road.errorChain());
    });
}

Step DriverSide::bind(size_t bind)
{
    const Bind& b = kBinds[bind];
    Step s;
    s.status = m_road.bind(b.name ? road::ByName(b.name) : road::ByNumber(b.number));
    // The index into kBinds also serves as the index into the road's bindings, so fields must be
    // bound in table order from 0, as Walk does. The bounds check turns a missing binding into
    // "null".
    const host::FieldBinding* binding = bind < m_road.bindingCount() ? m_road.bindings()[bind] : nullptr;
    s.detail = binding ? "index=" + std::to_string(*reinterpret_cast<const int32_t*>(binding)) : "null";
    s.block = chain();
    return s;
}

Step DriverSide::read(uint32_t kind)
{
    Step s;
    s.status = m_road.read(kind, kind == 5 ? m_bookmark : nullptr);
    s.block = chain();
    return s;
}

Step DriverSide::value(size_t bind)
{
    VARIANT value;
    // An initialised variant can be written out and cleared even if the read fails and sets
    // nothing. Its text is taken before the clear, which frees a string value.
    VariantInit(&value);
    Step s;
    s.status = m_road.value(bind, &value);
    s.detail = hostside::VariantText(value);
    VariantClear(&value);
    s.block = chain();
    return s;
}

Step DriverSide::takeBookmark()
{
    VARIANT untouched;
    VariantInit(&untouched);
    // The preset address tells three answers apart: still this address means untouched, null means
    // cleared, and anything else is a bookmark from the driver.
    VARIANT* taken = &untouched;
    Step s;
    s.status = m_exports.getBookmark(m_road.rowset(), &taken, m_road.errorChain());
    if (taken == &untouched) {
        s.detail = "untouched";
    } else if (!taken) {
        s.detail = "null";
    } else {
        s.detail = hostside::VariantText(*taken);
        // Just one bookmark is held at a time, so an earlier one is freed first; on the first take
        // this passes null.
        m_exports.freeBookmark(m_bookmark);
        m_bookmark = taken;
    }
    s.block = chain();
    return s;
}

Step DriverSide::count()
{
    int32_t records = -1;
    Step s;
    s.status = m_road.count(&records);
    s.detail = "count=" + std::to_string(records);
    s.block = chain();
    return s;
}

// Bindings and bookmark are freed while the rowset is still open, and the host's reference goes
// last, so the count in the detail is the one left after all releases.
Step DriverSide::close()
{
    int32_t frees = m_road.freeBindings();
    frees |= m_exports.freeBookmark(m_bookmark);
    m_bookmark = nullptr;
    Step s;
    // Zero only if all three calls returned zero. Several failures merge their bits: 1 and 2 would
    // give 3, which is neither call's own status.
    s.status = m_road.closeRowset() | frees;
    if (m_attached) {
        m_object.unknown()->Release();
        m_attached = false;
    }
    s.detail = references();
    return s;
}

Step DriverSide::logOff()
{
    Step s;
    s.status = m_road.logOff();
    s.detail = references();
    return s;
}

}  // namespace hostroad
