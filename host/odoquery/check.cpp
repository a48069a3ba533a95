/*
 * Checks a data object by asking it directly for its columns, then driving the driver over the
 * same object and comparing the two accounts. The object's own listing comes first and is the
 * yardstick for the field list and the value types. One walk over the rows then gathers the count,
 * the first row, a marked row and its bookmark, and the checks of the end and of the bookmark use
 * what it left. Meanwhile, calls reported through the interposer tell which interface the driver
 * uses and which calls fail. Findings collect in one list, which is sorted by topic and written at
 * the close.
 */
#include "host/odoquery/check.h"

#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>

#include "dataobject/rowsource.h"
#include "host/odoquery/diagnose.h"
#include "host/odoquery/formats.h"
#include "host/odoquery/names.h"
#include "host/odoquery/progress.h"
#include "host/odoquery/valuetext.h"

using Microsoft::WRL::ComPtr;

namespace odoquery {
namespace {

// The order in which the report shows topics. The texts must match the topics given to add()
// exactly, case included.
const wchar_t* const kTopics[] = {L"logon",  L"interface", L"columns", L"names",    L"fields",
                                  L"records", L"values",   L"end",     L"bookmark", L"calls"};

// An unlisted topic gets the array's length, 10, and so sorts after the listed ones.
size_t TopicOrder(const std::wstring& topic)
{
    for (size_t i = 0; i < sizeof kTopics / sizeof kTopics[0]; ++i)
        if (topic == kTopics[i]) return i;
    return sizeof kTopics / sizeof kTopics[0];
}

std::wstring Quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

// Call this directly after the failed call: COM keeps one current error object per thread, and
// another call in between could replace it.
std::wstring FailedCall(const std::wstring& call, HRESULT result)
{
    std::wstring text = call + L" failed with " + HResultText(result);
    const std::wstring error = TakeErrorObject();
    return error.empty() ? text : text + L"; error object: " + error;
}

// The status appears only when the failure carries one. Messages follow on lines of their own, so
// the result can span several lines.
std::wstring Describe(const Failure& failure)
{
    std::wstring text = failure.what;
    if (failure.hasStatus) text += L" answered " + StatusText(failure.status);
    for (const std::wstring& message : failure.messages) text += L"\n" + message;
    return text;
}

// Rows are compared by content, not by position. The kind counts as well as the text, so two cells
// that print alike but differ in kind are not the same.
bool SameCells(const std::vector<Cell>& a, const std::vector<Cell>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].text != b[i].text) return false;
    return true;
}

// Take the cells before Clear() runs on the values: the first and the marked row are compared long
// after their VARIANTs are released.
std::vector<Cell> Cells(std::vector<VARIANT>& values)
{
    std::vector<Cell> cells;
    for (VARIANT& v : values) cells.push_back(ValueCell(v));
    return cells;
}

// Releases the strings and arrays the VARIANTs own, then empties the vector, so a second call on
// the same vector does nothing.
void Clear(std::vector<VARIANT>& values)
{
    for (VARIANT& v : values) VariantClear(&v);
    values.clear();
}

}  // namespace

// Sets valueType on both outcomes: a type without a mapping gets unknownValue, which
// OwnColumn::mapped() reads as left out. VT_R4 and VT_R8 share numberValue, so the declared
// VARTYPE must be kept apart to tell them from each other.
bool MappedVarType(VARTYPE type, int32_t& valueType)
{
    switch (type) {
    case VT_I2: valueType = host::int16sValue; return true;
    case VT_I4: valueType = host::int32sValue; return true;
    case VT_R4:
    case VT_R8: valueType = host::numberValue; return true;
    case VT_CY: valueType = host::currencyValue; return true;
    case VT_DATE: valueType = host::dateTimeValue; return true;
    case VT_BSTR: valueType = host::stringValue; return true;
    case VT_BOOL: valueType = host::booleanValue; return true;
    case VT_UI1: valueType = host::int8uValue; return true;
    case VT_ARRAY | VT_UI1: valueType = host::blobValue; return true;
    default: valueType = host::unknownValue; return false;
    }
}

// The calls and options are held by reference and must outlive the checker. With a null interposer
// the checks still run, but what the driver calls on the object is not observed.
Checker::Checker(DriverCalls& calls, const Options& options, Interposer* interposer)
    : m_calls(calls), m_options(options), m_interposer(interposer)
{
}

void Checker::add(Finding::Level level, const std::wstring& topic, const std::wstring& text)
{
    m_findings.push_back(Finding{level, topic, text});
}

void Checker::objectCall(const ObjectCall& call)
{
    // Closed while inspectObject() asks its own questions, so those do not count as the driver's.
    if (!m_listening) return;
    const std::wstring face = call.face;
    const std::wstring method = call.method;
    // Only the rowset calls tell which interface the driver reads through.
    const bool rowsetCall = method != L"QueryInterface" && method != L"AddRef" && method != L"Release";
    if (face == L"IRowSource2" && rowsetCall) m_driverUsed2 = true;
    if (face == L"IRowSource" && rowsetCall) m_driverUsed1 = true;
    // Refused queries are how COM asks; they are answers, not failures.
    if (FAILED(call.result) && std::wcscmp(call.method, L"QueryInterface") != 0) {
        // Recorded as text here and turned into findings in run(), after the session is closed.
        std::wstring text = face + L"::" + call.method + L"(" + call.arguments + L") failed with " +
                            HResultText(call.result);
        text += call.errorObject.empty() ? L", without an error object" : L"; error object: " + call.errorObject;
        m_failedCalls.push_back(text);
        // S_OK means that none is recorded yet. A failed result is never S_OK, so the first one
        // stays and later ones do not replace it.
        if (method == L"GetColumnValue" && !call.errorObject.empty() && !m_valueResult) m_valueResult = call.result;
    }
}

// Fills m_columns from an object made apart from the driver's session. Each early return leaves
// m_ownListing false; checkFieldList() then compares nothing, m_fieldColumns stays empty and
// walkRows() checks no value types.
void Checker::inspectObject()
{
    CLSID classId;
    HRESULT result = ClassFromProgID(m_options.progID, classId);
    ComPtr<IUnknown> object;
    if (SUCCEEDED(result)) {
        // With an interposer the object comes from createUnlogged() rather than through COM's
        // activation of the class, for which the interposer is installed.
        result = m_interposer ? m_interposer->createUnlogged(object.GetAddressOf())
                              : CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                                 IID_IUnknown, reinterpret_cast<void**>(object.GetAddressOf()));
    }
    if (FAILED(result)) {
        add(Finding::Note, L"columns",
            L"odoquery could not make an object of its own to ask (" + HResultText(result) +
                L"); its column list is not checked");
        return;
    }
    ComPtr<IRowSource2> source2;
    ComPtr<IRowSource> source1;
    m_offers2 = SUCCEEDED(object.As(&source2));
    m_offers1 = SUCCEEDED(object.As(&source1));
    // No finding here: run() states in its interface line that the offered interfaces could not be
    // determined.
    if (!m_offers2 && !m_offers1) return;

    SHORT count = 0;
    // IRowSource2 is preferred where both are offered, and the calls below keep to the same
    // choice.
    result = m_offers2 ? source2->GetColumnCount(&count) : source1->GetColumnCount(&count);
    if (FAILED(result)) {
        add(Finding::Problem, L"columns", FailedCall(L"GetColumnCount", result));
        return;
    }
    for (SHORT i = 0; i < count; ++i) {
        BSTR name = nullptr;
        result = m_offers2 ? source2->GetColumnName(i, &name) : source1->GetColumnName(i, &name);
        if (FAILED(result)) {
            add(Finding::Problem, L"columns", FailedCall(L"GetColumnName(" + std::to_wstring(i) + L")", result));
            return;
        }
        OwnColumn column;
        // A null BSTR becomes an empty name, which checkNames() reports. SysStringLen gives the
        // stored length, so a name with an embedded null character is kept whole.
        column.name = name ? std::wstring(name, SysStringLen(name)) : std::wstring();
        SysFreeString(name);
        if (m_offers2) {
            result = source2->GetColumnType(i, &column.type);
        } else {
            // IRowSource takes the column index as a VARIANT. A VT_I2 owns no memory, so it needs
            // no VariantClear.
            VARIANT index;
            VariantInit(&index);
            V_VT(&index) = VT_I2;
            V_I2(&index) = i;
            result = source1->GetColumnType(index, &column.type);
        }
        if (FAILED(result)) {
            add(Finding::Problem, L"columns", FailedCall(L"GetColumnType(" + std::to_wstring(i) + L")", result));
            return;
        }
        // The returned bool is not needed: an unmapped type leaves unknownValue in the column, and
        // mapped() tests that.
        MappedVarType(column.type, column.valueType);
        m_columns.push_back(column);
    }
    // Set only after the last column was read, so a partial list is never held against the
    // driver's.
    m_ownListing = true;

    size_t mapped = 0;
    for (const OwnColumn& column : m_columns)
        if (column.mapped()) ++mapped;
    add(Finding::Ok, L"columns",
        std::to_wstring(m_columns.size()) + L" column(s), " + std::to_wstring(mapped) + L" with a value type");
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].mapped()) continue;
        add(Finding::Note, L"columns",
            L"column " + std::to_wstring(i) + L" " + Quoted(m_columns[i].name) + L" is " +
                VarTypeName(m_columns[i].type) +
                L", which has no value type: the driver leaves it out of the field list");
    }
    checkNames();
}

// Each column is compared with those before it and stops at the first match. For ID, id and Id in
// columns 0, 1 and 2 this gives two findings: 0 with 1, and 0 with 2.
void Checker::checkNames()
{
    bool clean = true;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].name.empty()) {
            add(Finding::Problem, L"names",
                L"column " + std::to_wstring(i) + L" has an empty name: a host cannot bind it by name");
            clean = false;
            continue;
        }
        for (size_t j = 0; j < i; ++j) {
            if (_wcsicmp(m_columns[i].name.c_str(), m_columns[j].name.c_str()) == 0) {
                add(Finding::Problem, L"names",
                    L"columns " + std::to_wstring(j) + L" and " + std::to_wstring(i) + L" are both named " +
                        Quoted(m_columns[i].name) +
                        L" (names are compared ignoring case): binding by name reaches only the first");
                clean = false;
                break;
            }
        }
    }
    if (clean) add(Finding::Ok, L"names", L"every column has a name of its own");
}

// The driver leaves out unmapped columns, so the fields are matched with the mapped columns in
// order, by name and value type. With columns VT_I4, an unmapped type and VT_BSTR, expected is {0,
// 2}: field 1 stands for column 2.
void Checker::checkFieldList(const std::vector<Field>& fields)
{
    if (!m_ownListing) return;
    std::vector<size_t> expected;
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].mapped()) expected.push_back(i);
    bool same = expected.size() == fields.size();
    // The sizes were compared first, so expected[k] is in range; the loop stops at the first
    // difference.
    for (size_t k = 0; same && k < fields.size(); ++k)
        same = fields[k].name == m_columns[expected[k]].name && fields[k].valueType == m_columns[expected[k]].valueType;
    if (!same) {
        add(Finding::Problem, L"fields",
            L"the driver's field list (" + std::to_wstring(fields.size()) +
                L" fields) does not match the object's own column list: the object answers differently when asked "
                L"again");
        return;
    }
    // Stored only after a match, because walkRows() uses it to find the declared type behind each
    // field.
    m_fieldColumns = expected;
    add(Finding::Ok, L"fields", L"the driver lists " + std::to_wstring(fields.size()) + L" field(s), as expected");
}

// A failed count is a finding but does not stop the walk; walkRows() then skips the comparison of
// counts. A negative count means unknown and gives a note.
void Checker::countRecords(Session& session, Walk& walk)
{
    walk.counted = session.road().count(&walk.count);
    if (walk.counted == host::DbSuccess) m_progress->total(walk.count);
    if (walk.counted != host::DbSuccess) {
        Failure failure;
        session.fail(failure, ExitQueryFailed, L"DbGetNRecords", walk.counted);
        add(Finding::Problem, L"records", Describe(failure));
    } else if (walk.count < 0) {
        add(Finding::Note, L"records",
            L"the object does not know its record count (" + Grouped(walk.count) + L")");
    }
    session.takeMessages();
    // Row 2 is marked unless the count is exactly 1. checkEnd() finishes with a first read, so a
    // return to row 2 shows that the bookmark moved the position, which a return to row 1 would
    // not. With a count of 0 or an unknown count it stays 2, and a walk that ends sooner takes no
    // bookmark.
    walk.markAt = walk.count == 1 ? 1 : 2;
}

// Called while the marked row is current and before its values are cleared. The bookmark pointer
// belongs to the road; walk() frees it after the last check. DbErrNotImplemented is no problem
// here: checkBookmark() reports it as a valid answer.
void Checker::takeBookmark(Session& session, Walk& walk, std::vector<VARIANT>& values)
{
    walk.markRow = Cells(values);
    walk.bookmarkStatus = session.road().takeBookmark();
    walk.bookmark = session.road().bookmark();
    if (walk.bookmarkStatus != host::DbSuccess && walk.bookmarkStatus != host::DbErrNotImplemented) {
        Failure failure;
        session.fail(failure, ExitQueryFailed, L"DbGetBookmark on row " + Grouped(walk.rows), walk.bookmarkStatus);
        add(Finding::Problem, L"bookmark", Describe(failure));
    }
    session.takeMessages();
}

// Reads the first row with 1 and each next one with 2 until the status is no longer DbSuccess. It
// leaves the row count, the first row, the marked row and whether the end was met for the checks
// after it.
void Checker::walkRows(Session& session, Walk& walk)
{
    // A walk that never ends is cut off: past the count, or after ten million rows.
    const int64_t cap = walk.count > 0 ? static_cast<int64_t>(walk.count) + 100 : 10000000;
    struct Mismatch {
        VARTYPE type;
        int64_t firstRow;
        int64_t count;
    };
    std::map<size_t, Mismatch> mismatches;
    std::vector<VARIANT> values;
    Failure failure;
    bool failed = false;
    bool cutOff = false;
    std::wstring stopped;  // where a failed call ended the walk
    int32_t status = session.read(1, failure);
    while (status == host::DbSuccess) {
        // Counted before the values are read, so a failure names the row it happened on, counting
        // from 1.
        ++walk.rows;
        m_progress->tick(walk.rows);
        if (!session.values(values, failure)) {
            add(Finding::Problem, L"calls", L"on row " + Grouped(walk.rows) + L": " + Describe(failure));
            failed = true;
            stopped = L"on row " + Grouped(walk.rows);
            break;
        }
        // Without a matched field list m_fieldColumns is empty and this loop does nothing.
        for (size_t k = 0; k < values.size() && k < m_fieldColumns.size(); ++k) {
            const VARTYPE type = V_VT(&values[k]);
            if (type == VT_EMPTY || type == VT_NULL || type == m_columns[m_fieldColumns[k]].type) continue;
            auto found = mismatches.find(k);
            if (found == mismatches.end())
                mismatches[k] = Mismatch{type, walk.rows, 1};
            else
                ++found->second.count;
        }
        if (walk.rows == 1) walk.firstRow = Cells(values);
        if (walk.rows == walk.markAt) takeBookmark(session, walk, values);
        Clear(values);
        // With a count of 5 the cap is 105, so the walk stops at its 105th row. The 64-bit sum
        // keeps a count near the int32_t maximum from overflowing.
        if (walk.rows >= cap) {
            add(Finding::Problem, L"end",
                L"the walk did not end after " + Grouped(walk.rows) +
                    L" rows: IsEOF never answered true (DbGetNRecords gave " + Grouped(walk.count) + L")");
            failed = cutOff = true;
            break;
        }
        status = session.read(2, failure);
    }
    m_progress->clear();
    // Releases what a break left in the vector; after a normal end it is already empty.
    Clear(values);
    // Only a failed read gets here. After a break the status is still DbSuccess, and the finding
    // was added before leaving the loop.
    if (status != host::DbSuccess && status != host::DbErrEndOfRowset) {
        add(Finding::Problem, L"calls", L"after row " + Grouped(walk.rows) + L": " + Describe(failure));
        failed = true;
        stopped = L"after row " + Grouped(walk.rows);
    }
    walk.ended = status == host::DbErrEndOfRowset;
    // A walk that stopped short leaves the checks after it without their ground: say so.
    if (cutOff) {
        add(Finding::Note, L"records", L"the walk was cut off: the record count is not checked");
    } else if (failed) {
        const std::wstring ended = L"a failed call ended the walk " + stopped + L" (see calls)";
        add(Finding::Note, L"records", ended + L": the record count is not checked");
        add(Finding::Note, L"end", ended + L", before the end: how the end behaves is not checked");
        // -1 means that takeBookmark() was never reached; any other status is left to
        // checkBookmark().
        if (walk.bookmarkStatus == -1)
            add(Finding::Note, L"bookmark", ended + L", before the bookmark of row " + Grouped(walk.markAt) +
                                                L" was taken: bookmarks are not checked");
    }

    if (!failed && walk.counted == host::DbSuccess && walk.count >= 0) {
        if (walk.count == walk.rows)
            add(Finding::Ok, L"records",
                L"DbGetNRecords gives " + Grouped(walk.count) + L", the walk gave " + Grouped(walk.rows) +
                    L" row(s)");
        else
            add(Finding::Problem, L"records",
                L"DbGetNRecords gives " + Grouped(walk.count) + L", but the walk gave " + Grouped(walk.rows) +
                    L" row(s): GetRecordCount must count the rows that MoveNext walks");
    }

    for (const auto& entry : mismatches) {
        // The map's key is a field index, so it goes through m_fieldColumns to reach the column.
        // The map is ordered, so the findings follow the field order.
        const OwnColumn& column = m_columns[m_fieldColumns[entry.first]];
        add(Finding::Problem, L"values",
            L"column " + Quoted(column.name) + L" is declared " + VarTypeName(column.type) + L", but " +
                Grouped(entry.second.count) + L" value(s) are " + VarTypeName(entry.second.type) +
                L" (first on row " + Grouped(entry.second.firstRow) + L")");
    }
    if (mismatches.empty() && !m_fieldColumns.empty())
        add(Finding::Ok, L"values", L"every value has its column's declared type, or is NULL or EMPTY");
}

// Runs only when the walk met the end, since its reads start from there. The read past the end
// must come before the first read, which moves the position back to the start. The sentences
// gather in text and the failure descriptions in details, giving one finding for both reads.
void Checker::checkEnd(Session& session, const Walk& walk)
{
    if (!walk.ended) return;
    Failure failure;
    std::wstring text;
    std::wstring details;
    bool clean = true;
    if (walk.rows == 0) text = L"the rowset is empty: the first read answers 500; ";
    const int32_t again = session.read(2, failure);
    if (again == host::DbErrEndOfRowset) {
        text += L"a read past the end answers 500 again; ";
    } else {
        clean = false;
        text += L"a read past the end answers " + StatusText(again) + L" instead of 500 again" +
                (again == host::DbSuccess ? L": the object moved past its end; " : L"; ");
        // A read that succeeded filled in no failure, so there is nothing to describe.
        if (again != host::DbSuccess) details += L"\n" + Describe(failure);
    }
    const int32_t first = session.read(1, failure);
    // An empty rowset has no row 1 to return to, so the expected answer to a first read is the end
    // again.
    if (walk.rows == 0) {
        if (first == host::DbErrEndOfRowset) {
            text += L"a first read after the end answers 500 as well.";
        } else {
            clean = false;
            text += L"a first read after the end answers " + StatusText(first) + L" instead of 500.";
            if (first != host::DbSuccess) details += L"\n" + Describe(failure);
        }
    } else if (first != host::DbSuccess) {
        clean = false;
        text += L"a first read after the end answers " + StatusText(first) + L" instead of starting over.";
        // A 500 comes with no record: what `failure` holds is an earlier call's.
        if (first != host::DbErrEndOfRowset) details += L"\n" + Describe(failure);
    } else {
        std::vector<VARIANT> values;
        if (!session.values(values, failure)) {
            clean = false;
            text += L"after a first read after the end, the values cannot be read.";
            // Row 1 was reached but could not be read, which counts against the end check, not as
            // a failed walk.
            details += L"\n" + Describe(failure);
        } else if (!SameCells(Cells(values), walk.firstRow)) {
            clean = false;
            text += L"a first read after the end does not come back to row 1: MoveFirst must start over.";
        } else {
            text += L"a first read after the end starts over at row 1.";
        }
        Clear(values);
    }
    add(clean ? Finding::Ok : Finding::Problem, L"end", text + details);
}

// Moves back by the bookmark and compares the row with the cells saved when it was taken. A
// bookmark that was never taken, or whose taking failed, adds no finding here; a failure was
// reported by takeBookmark().
void Checker::checkBookmark(Session& session, const Walk& walk)
{
    if (walk.bookmarkStatus == host::DbErrNotImplemented) {
        add(Finding::Ok, L"bookmark", L"no bookmarks: DbGetBookmark answers 13 DbErrNotImplemented, as it does for "
                                      L"an object the driver reaches through IRowSource");
        return;
    }
    if (walk.bookmarkStatus != host::DbSuccess || !walk.bookmark) return;
    Failure failure;
    std::vector<VARIANT> values;
    const int32_t sought = session.read(5, failure, walk.bookmark);
    const std::wstring row = Grouped(walk.markAt);
    if (sought != host::DbSuccess) {
        add(Finding::Problem, L"bookmark", L"going back to the bookmark of row " + row + L": " + Describe(failure));
    } else if (!session.values(values, failure)) {
        add(Finding::Problem, L"bookmark",
            L"after going back to the bookmark of row " + row + L": " + Describe(failure));
    } else if (!SameCells(Cells(values), walk.markRow)) {
        add(Finding::Problem, L"bookmark",
            L"the bookmark taken on row " + row + L" leads to another row: GotoBookmark must return to the "
            L"row whose GetBookmark gave it");
    } else {
        add(Finding::Ok, L"bookmark", L"the bookmark taken on row " + row + L" leads back to row " + row +
                                          L" after the walk");
    }
    Clear(values);
}

// The order matters: the count sets the marked row and the cap, the walk fills what the two checks
// read, and the bookmark is freed last because Walk only points to the road's.
void Checker::walk(Session& session)
{
    Walk walk;
    countRecords(session, walk);
    walkRows(session, walk);
    checkEnd(session, walk);
    checkBookmark(session, walk);
    session.road().freeBookmark();
}

// Returns early without a report when the driver is missing, leaving the reason in failure. A
// failed logon is reported and returned as such; other failures to open become findings, and the
// report goes on.
ExitCode Checker::run(Sink& out, Progress& progress, Failure& failure)
{
    m_progress = &progress;
    inspectObject();
    // Opened only after inspectObject(), so the recorded calls come from the session's use of the
    // object.
    m_listening = m_interposer != nullptr;
    Session session(m_calls, m_options);
    bool opened = session.open(true, failure);
    if (!opened && failure.exit == ExitDriverMissing) return failure.exit;
    if (!opened && failure.exit == ExitLogonFailed) {
        // Without a logon there is nothing to walk: the report is why.
        session.close();
        m_listening = false;
        // Drops the column findings made so far, so the report holds only the logon failure and
        // its explanations.
        m_findings.clear();
        add(Finding::Problem, L"logon", Describe(failure));
        if (failure.explain)
            for (Finding& finding : ExplainLogon(m_options.progID, m_interposer)) m_findings.push_back(finding);
        report(out);
        return ExitLogonFailed;
    }
    if (!opened) {
        add(Finding::Problem, L"calls", Describe(failure));
    } else {
        checkFieldList(session.fields());
        walk(session);
    }
    // Closed while still listening, so calls that fail during the close are recorded too.
    session.close();
    m_listening = false;

    std::wstring offered = m_offers2 && m_offers1 ? L"the object offers IRowSource2 and IRowSource"
                           : m_offers2            ? L"the object offers IRowSource2 only"
                           : m_offers1            ? L"the object offers IRowSource only"
                                                  : L"odoquery could not ask which interfaces the object offers";
    std::wstring used;
    // With an interposer the interface is observed from the driver's calls; without one it is
    // inferred from whether the object offers IRowSource2.
    if (m_interposer) {
        used = m_driverUsed2 && m_driverUsed1 ? L"the driver called both"
               : m_driverUsed2               ? L"the driver uses IRowSource2, with bookmarks"
               : m_driverUsed1               ? L"the driver uses IRowSource, without bookmarks"
                                             : L"the driver made no rowset call";
    } else {
        used = L"the driver answers bookmarks as for IRowSource" + std::wstring(m_offers2 ? L"2" : L"");
    }
    add(Finding::Ok, L"interface", offered + L"; " + used);

    for (const std::wstring& call : m_failedCalls) add(Finding::Problem, L"calls", call);
    if (m_valueResult) {
        // The driver's rule: the value path makes no call beyond GetColumnValue.
        wchar_t code[16];
        // HRESULT is signed, and the cast prints its bits as they are: a value such as E_FAIL
        // gives 0x80004005. That is ten characters and the terminator, within the 16 of the
        // buffer.
        std::swprintf(code, 16, L"0x%lx", static_cast<unsigned long>(m_valueResult));
        add(Finding::Note, L"calls",
            L"a report shows a failed value by its code alone (\"Error Code: " + std::wstring(code) +
                L"\"): the driver reads no error object after a failed GetColumnValue, which keeps the value path "
                L"free of calls beyond it; the object's texts reach the trace only (odoquery --trace)");
    }
    // Looked up after the recorded calls were added, and it covers the driver failures found
    // during the walk as well. The all-clear is added only when neither kind is present.
    const bool anyCallFailed = std::any_of(m_findings.begin(), m_findings.end(), [](const Finding& f) {
        return f.topic == L"calls" && f.level == Finding::Problem;
    });
    if (!anyCallFailed)
        add(Finding::Ok, L"calls", m_interposer ? L"no call of the driver's on the object failed"
                                                : L"no driver call failed");

    // Stable, so findings of one topic keep the order in which they were added.
    std::stable_sort(m_findings.begin(), m_findings.end(), [](const Finding& a, const Finding& b) {
        return TopicOrder(a.topic) < TopicOrder(b.topic);
    });
    report(out);
    // Notes do not change the exit status: a run with notes alone ends with ExitSuccess.
    const bool problems = std::any_of(m_findings.begin(), m_findings.end(),
                                      [](const Finding& f) { return f.level == Finding::Problem; });
    return problems ? ExitCheckProblems : ExitSuccess;
}

// Counts problems and notes first, for both formats. Two problems and one note give "2 problem(s)
// (1 note(s))"; notes alone still begin with the clean summary.
void Checker::report(Sink& out) const
{
    size_t problems = 0;
    size_t notes = 0;
    for (const Finding& finding : m_findings) {
        if (finding.level == Finding::Problem) ++problems;
        if (finding.level == Finding::Note) ++notes;
    }
    std::wstring summary = problems == 0 ? L"clean: the object keeps the contract"
                                         : std::to_wstring(problems) + L" problem(s)";
    if (notes) summary += L" (" + std::to_wstring(notes) + L" note(s))";
    std::wstring text;
    if (m_options.format == Format::Json) {
        for (const Finding& finding : m_findings) text += FindingJson(finding);
        // The counts are written as numbers next to the summary text, so a program reading the
        // JSON need not parse the sentence.
        text += L"{\"summary\": " + JsonString(summary) + L", \"problems\": " + std::to_wstring(problems) +
                L", \"notes\": " + std::to_wstring(notes) + L"}\n";
    } else {
        text = L"Checking " + m_options.progID + L"\n\n";
        for (const Finding& finding : m_findings) text += FindingLine(finding, true);
        text += L"\n" + summary + L"\n";
    }
    out.write(text);
}

}  // namespace odoquery
