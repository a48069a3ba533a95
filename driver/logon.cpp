// The connection dialog, logon and logoff.
#include <cstddef>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/dbdllcommon.h"
#include "driver/resdllmgr.h"
#include "dataobject/connection.h"
#include "driver/dbapi.h"
#include "driver/recordblock.h"
#include "driver/trace.h"
#include "tracetext/valuetext.h"
#include "properties/propcoll.h"

using KTLib500::SWCharString;
using KTLib500::SWCharView;

namespace {

const wchar_t kFallbackProgIdName[] = L"PreQEServerName";

// The ProgID property's name (string 10 in 1033) and label (string 10 in the
// requested language), as the string manager keeps them: for an export's lookups
// and for the property it builds.
class ProgIdNames {
public:
    explicit ProgIdNames(SWCharView language) : m_texts(GetProgIdTexts(language, m_scratch)) {}
    bool failed() const { return !m_texts; }
    const ProgIdTexts& texts() const { return *m_texts; }

private:
    ProgIdTextsHolder m_scratch;
    const ProgIdTexts* const m_texts;
};

// A value's text as the logon exports read it: a string value's text where it
// lies in the tree, which must outlive this, and any other value's made into a
// string of its own.
class ValueText {
public:
    ValueText() = default;
    ValueText(const ValueText&) = delete;
    ValueText& operator=(const ValueText&) = delete;

    // The text of `value`, empty for null.
    void read(const DbValue* value)
    {
        const wchar_t* inPlace = nullptr;
        m_inPlace = value && value->textInPlace(inPlace);
        m_own = m_inPlace || !value ? SWCharString() : value->getText();
        m_text = m_inPlace ? SWCharView(inPlace) : SWCharView(m_own);
    }
    // A text that lies in a tree about to go, copied into a string of its own;
    // false when memory ran out for it.
    bool keep()
    {
        if (m_inPlace) {
            m_own = SWCharString(m_text.c_str(), m_text.getNChars());
            m_inPlace = false;
            m_text = SWCharView(m_own);
        }
        return !m_own.failed();
    }
    // True when the text was lost to memory.
    bool failed() const { return m_own.failed(); }
    SWCharView text() const { return m_text; }

private:
    bool m_inPlace = false;
    SWCharString m_own;
    SWCharView m_text;
};

// The value text of the entry that findEither finds, or empty text.
int32_t GetPropertyText(const PropColl& collection, const wchar_t* name, const wchar_t* alternative,
                        ValueText& text)
{
    DbProperty* entry = nullptr;
    const int32_t status = collection.findEither(name, alternative, entry);
    text.read(entry ? entry->value : nullptr);
    if (status == DbSuccess && text.failed()) return DbErrOutOfMemory;
    return status;
}

int32_t GetPropertyText(const FlatView& collection, const wchar_t* name, const wchar_t* alternative,
                        ValueText& text)
{
    const DbValue* value = nullptr;
    const int32_t status = collection.findEither(name, alternative, value);
    text.read(value);
    if (status == DbSuccess && text.failed()) return DbErrOutOfMemory;
    return status;
}

// The ProgID in the top level of a logon collection (or of the view of a
// flattened tree), which may be empty: the entry named by string 10 in 1033, then
// by the same string in the requested language, then PreQEServerName. A name or text lost to memory is no answer
// (10); a collection that cannot be read is the host's fault (12).
template <typename Collection>
int32_t GetProgID(const Collection& collection, const ProgIdNames& names, ValueText& progID)
{
    int32_t status = GetPropertyText(collection, names.texts().name, names.texts().label, progID);
    if (status == DbSuccess && progID.text().isEmpty())
        status = GetPropertyText(collection, kFallbackProgIdName, L"", progID);
    return status;
}

// The ProgID of the host's logon tree as its flattening gives it. The dialog tree
// comes back with the ProgID inside its tab group; a plain collection has it at
// the top level. The tree is read in place; one that flattens to more entries
// than the view holds is flattened for real. A tree that cannot be flattened
// whole gives no logon: the ProgID might be the part that is missing.
int32_t GetLogonProgID(const PropColl& tree, const ProgIdNames& names, ValueText& progID)
{
    FlatView view;
    int32_t status = DbSuccess;
    if (view.open(tree, PropInfo_TabProperties, status)) {
        return status == DbSuccess ? GetProgID(view, names, progID) : status;
    }
    PropColl flat;
    status = tree.flatten(PropInfo_TabProperties, flat);
    if (status == DbSuccess) status = GetProgID(flat, names, progID);
    // The text may lie in the flattened copy, which goes now.
    if (status == DbSuccess && !progID.keep()) status = DbErrOutOfMemory;
    return status;
}

bool SetTexts(DbProperty& property, const wchar_t* name, const wchar_t* displayName, const wchar_t* description)
{
    property.name = DuplicateString(name);
    property.displayName = DuplicateString(displayName);
    property.description = DuplicateString(description);
    return (!name || property.name) && (!displayName || property.displayName) &&
           (!description || property.description);
}

// The ProgID property's own fields, in either form: named by string 10 in 1033,
// labelled by it in the requested language, holding the ProgID when there is one
// (`progID` is then its string storage) and an empty value of type 255 when there
// is none. The texts and the storage are made by the caller, as its form makes
// its parts; the value object must exist.
void SetProgIdFields(DbProperty& property, wchar_t* name, wchar_t* label, wchar_t* progID)
{
    property.name = name;
    property.displayName = label;
    property.description = nullptr;
    property.valueType = stringValue;
    property.flags = 0;
    if (progID) property.value->adoptSingleValue(stringValue, progID);
}

// The ProgID property of the dialog form, whose parts are its own.
bool MakeProgIdProperty(DbProperty& property, const ProgIdNames& names, SWCharView progID)
{
    if (!property.value) return false;
    wchar_t* const text = progID.isEmpty() ? nullptr : DuplicateString(progID);
    SetProgIdFields(property, DuplicateString(names.texts().name), DuplicateString(names.texts().label), text);
    return property.name && property.displayName && (progID.isEmpty() || text);
}

// Appends the whole dialog tree. False when memory ran out on the way; every
// copy says whether it is whole, so a tree with a missing part is never handed out.
bool BuildDialogProperties(PropColl& collection, SWCharView language, const ProgIdNames& names,
                           SWCharView progID)
{
    DbProperty progIdProperty;
    if (!MakeProgIdProperty(progIdProperty, names, progID)) return false;

    DbProperty controlType;
    if (!SetTexts(controlType, PropInfo_UiControlType, nullptr, nullptr)) return false;
    controlType.valueType = int32uValue;
    const uint32_t textBox = 1;
    if (controlType.setValue(&textBox) != DbSuccess || progIdProperty.addAttribute(&controlType) != DbSuccess)
        return false;

    DbProperty tabProperties;
    if (!SetTexts(tabProperties, PropInfo_TabProperties, nullptr, nullptr) ||
        tabProperties.addAttribute(&progIdProperty) != DbSuccess)
        return false;

    DbProperty tabMarker;
    if (!SetTexts(tabMarker, PropInfo_Tab, nullptr, nullptr)) return false;

    const SWCharString tabName = GetString(IDS_CONNECTION_TAB, language);
    const SWCharString tabPrompt = GetString(IDS_CONNECTION_PROMPT, language);
    DbProperty tab;
    if (tabName.failed() || tabPrompt.failed() || !SetTexts(tab, tabName, nullptr, tabPrompt) ||
        tab.addAttribute(&tabMarker) != DbSuccess || tab.addAttribute(&tabProperties) != DbSuccess)
        return false;

    const SWCharString captionText = GetString(IDS_DATABASE_TYPE, language);
    DbProperty caption;
    if (captionText.failed() || !SetTexts(caption, PropInfo_DialogCaption, nullptr, nullptr)) return false;
    caption.valueType = stringValue;
    if (caption.setValue(captionText.c_str()) != DbSuccess) return false;

    return collection.append(&caption) == DbSuccess && collection.append(&tab) == DbSuccess;
}

// Every logon record the driver hands out begins a block of its own
// (driver/recordblock.h) that holds its collection too, and says how the
// collection's entries were made: in the plain form, the one entry, its value and
// their texts lie in the block; the dialog form's tree is made part by part and
// owned by the collection. DbFreeLogonInfo reads which, from the block.
struct LogonBlock {
    LogonInfo record;
    PropColl collection;
    bool entriesInBlock;

    explicit LogonBlock(bool entriesInBlock_) : entriesInBlock(entriesInBlock_)
    {
        record.logonProperties = &collection;
    }

    // Releases the block with everything below it.
    void release()
    {
        if (!entriesInBlock) collection.clear();
        FreeRecordBlock(this);
    }
};

static_assert(std::is_standard_layout<LogonBlock>::value && offsetof(LogonBlock, record) == 0,
              "a logon record is the start of its block");

// A new dialog-form record whose collection `build` fills, or null when memory ran out.
template <typename Build>
LogonInfo* MakeLogonInfo(Build build)
{
    RecordBlock block;
    block.plan<LogonBlock>();
    if (!block.make()) return nullptr;
    LogonBlock* const logon = block.place<LogonBlock>(false);
    if (!build(logon->collection)) {
        logon->collection.clear();  // the block itself goes with its builder
        return nullptr;
    }
    block.handOut();
    return &logon->record;
}

// The plain form, the ProgID property alone, as one block: the record, its
// collection and the collection's array, the property, its value, and the texts.
// Null when memory ran out.
LogonInfo* MakePlainLogonInfo(const ProgIdTexts& names, SWCharView progID)
{
    RecordBlock block;
    block.plan<LogonBlock>();
    block.plan<DbProperty*>();
    block.plan<DbValue>();
    block.plan<DbProperty>();
    block.planText(names.nameLength);
    block.planText(names.labelLength);
    if (!progID.isEmpty()) block.planText(progID.getNChars());
    if (!block.make()) return nullptr;
    LogonBlock* const logon = block.place<LogonBlock>(true);
    DbProperty** const entries = block.placeArray<DbProperty*>(1);
    DbValue* const value = block.place<DbValue>(unknownValue);
    DbProperty* const entry = block.place<DbProperty>(value);
    wchar_t* const name = block.placeText(names.name, names.nameLength);
    wchar_t* const label = block.placeText(names.label, names.labelLength);
    SetProgIdFields(*entry, name, label, progID.isEmpty() ? nullptr : block.placeText(progID, progID.getNChars()));
    entries[0] = entry;
    logon->collection.properties = entries;
    logon->collection.propertyCount = 1;
    block.handOut();
    return &logon->record;
}

// A connection lies at the start of a block (driver/recordblock.h) that holds
// the two texts it keeps after it: the server handle is the block. It is made in
// its room once the texts are in place, and destroyed before the block goes,
// since it holds the data object.
struct alignas(DataObjectConnection) ConnectionRoom {
    unsigned char bytes[sizeof(DataObjectConnection)];
};

// A new connection with copies of both texts; null when memory ran out.
DataObjectConnection* MakeConnection(SWCharView language, SWCharView progID)
{
    RecordBlock block;
    block.plan<ConnectionRoom>();
    block.planText(language.getNChars());
    block.planText(progID.getNChars());
    if (!block.make()) return nullptr;
    ConnectionRoom* const room = block.place<ConnectionRoom>();
    const SWCharView languageCopy(block.placeText(language, language.getNChars()), language.getNChars());
    const SWCharView progIDCopy(block.placeText(progID, progID.getNChars()), progID.getNChars());
    DataObjectConnection* const connection = new (room) DataObjectConnection(languageCopy, progIDCopy);
    block.handOut();
    return connection;
}

// Releases a connection that MakeConnection made; null is allowed.
void ReleaseConnection(DataObjectConnection* connection)
{
    if (!connection) return;
    connection->~DataObjectConnection();
    FreeRecordBlock(connection);
}

}  // namespace

DBAPI DbFetchLogonUIInfo(void*, const LogonInfo* current, void*, const wchar_t* language, LogonInfo** result, void*)
{
    return Exported(
        L"DbFetchLogonUIInfo", nullptr,
        [&](TextBuffer& text, bool) {
            AddHandle(text, L"current", current);
            text.add(L", ");
            AddLanguage(text, language);
        },
        [&](const auto&) -> int32_t {
            if (!result) return DbErrInvalidArgument;
            *result = nullptr;
            if (!current || !current->logonProperties) return DbErrInvalidArgument;
            const SWCharView languageName(language);
            const ProgIdNames names(languageName);
            if (names.failed()) return DbErrOutOfMemory;
            // The host's collection as it passed it, top level only: tab groups stay closed.
            ValueText progID;
            const int32_t status = GetProgID(*current->logonProperties, names, progID);
            if (status != DbSuccess) return status;
            *result = MakeLogonInfo([&](PropColl& collection) {
                return BuildDialogProperties(collection, languageName, names, progID.text());
            });
            return *result ? DbSuccess : DbErrOutOfMemory;
        },
        [&](TextBuffer& text, int32_t, bool) {
            text.add(L", ");
            AddHandle(text, L"dialog", result ? *result : nullptr);
        });
}

DBAPI DbLogonServer(const LogonInfo* logon, LogonInfo** result, void*, void*, const wchar_t* language,
                    DataObjectConnection** serverHandle, ErrorInfo** error)
{
    return Exported(
        L"DbLogonServer", error,
        [&](TextBuffer& text, bool) {
            AddHandle(text, L"logon", logon);
            text.add(L", ");
            AddLanguage(text, language);
        },
        [&](const auto& calls) -> int32_t {
            if (!result || !serverHandle) return DbErrInvalidArgument;
            *serverHandle = nullptr;
            *result = nullptr;
            if (!logon || !logon->logonProperties) return DbErrInvalidArgument;

            const SWCharView languageName(language);
            const ProgIdNames names(languageName);
            if (names.failed()) return DbErrOutOfMemory;
            ValueText progID;
            int32_t status = GetLogonProgID(*logon->logonProperties, names, progID);
            if (status != DbSuccess) return status;

            // The connection keeps copies of both texts; the rest of the call reads them there.
            DataObjectConnection* const connection = MakeConnection(languageName, progID.text());
            if (!connection) return DbErrOutOfMemory;
            *serverHandle = connection;

            // A null `error`: the host keeps no chain, and connect makes no record.
            ErrorInfo* const hostsRecord = error ? *error : nullptr;
            status = connection->connect(GetString, error, calls);

            // The plain form goes back whether or not the logon succeeded, made while
            // the connection still holds the ProgID.
            *result = MakePlainLogonInfo(names.texts(), connection->progID);
            if (status != DbSuccess || !*result) {
                ReleaseConnection(connection);
                *serverHandle = nullptr;
            }
            if (!*result) {
                // A 10 hands out nothing: no connection (a host that sees 10 does not log
                // off) and no record of a failed connect, which the host would not know
                // to release; `error` holds what it held before the call.
                if (error && *error != hostsRecord) {
                    delete *error;  // connect's record is single: it links nothing of the host's
                    *error = hostsRecord;
                }
                return DbErrOutOfMemory;
            }
            return status;
        },
        [&](TextBuffer& text, int32_t, bool) {
            if (!serverHandle || !*serverHandle) return;
            text.add(L", ");
            AddHandle(text, L"server", *serverHandle);
            text.add(L' ');
            AddQuoted(text, (*serverHandle)->progID.c_str());
        });
}

DBAPI DbLogoffServer(DataObjectConnection* serverHandle, void*)
{
    return Exported(
        L"DbLogoffServer", nullptr,
        [&](TextBuffer& text, bool) { AddHandle(text, L"server", serverHandle); },
        [&](const auto&) -> int32_t {
            ReleaseConnection(serverHandle);
            return DbSuccess;
        },
        NoOutputs());
}

DBAPI DbMatchLogonInfo(const LogonInfo* first, const LogonInfo* second, void*, void*, const wchar_t* language,
                       void* required, int16_t* matched)
{
    return Exported(
        L"DbMatchLogonInfo", nullptr,
        [&](TextBuffer& text, bool) {
            AddHandle(text, L"logon", first);
            text.add(L", ");
            AddHandle(text, L"logon", second);
            text.add(L", ");
            AddLanguage(text, language);
        },
        [&](const auto&) -> int32_t {
            if (!matched) return DbErrInvalidArgument;
            *matched = 0;
            if (!first || !second || !required) return DbErrInvalidArgument;
            const SWCharView languageName(language);
            // Looked up for the first record that has a collection; records without
            // one need no names.
            std::optional<ProgIdNames> names;
            ValueText progIDs[2];
            const LogonInfo* records[] = {first, second};
            for (int i = 0; i < 2; ++i) {
                if (!records[i]->logonProperties) continue;
                if (!names) names.emplace(languageName);
                if (names->failed()) return DbErrOutOfMemory;
                const int32_t status = GetProgID(*records[i]->logonProperties, *names, progIDs[i]);
                if (status != DbSuccess) return status;
            }
            if (progIDs[0].text().compareNoCase(progIDs[1].text()) == 0) *matched = 1;
            return DbSuccess;
        },
        [&](TextBuffer& text, int32_t status, bool) {
            if (status == DbSuccess) text.add(*matched ? L", they match" : L", they differ");
        });
}

DBAPI DbFreeLogonInfo(LogonInfo* logonInfo)
{
    return Exported(
        L"DbFreeLogonInfo", nullptr,
        [&](TextBuffer& text, bool) { AddHandle(text, L"logon", logonInfo); },
        [&](const auto&) -> int32_t {
            if (logonInfo) reinterpret_cast<LogonBlock*>(logonInfo)->release();
            return DbSuccess;
        },
        NoOutputs());
}

DBAPI DbFetchServerName(DataObjectConnection* serverHandle, wchar_t** serverName, void*)
{
    return Exported(
        L"DbFetchServerName", nullptr,
        [&](TextBuffer& text, bool) { AddHandle(text, L"server", serverHandle); },
        [&](const auto&) -> int32_t {
            if (!serverHandle || !serverName) return DbErrInvalidArgument;
            *serverName = DuplicateString(serverHandle->progID);
            return *serverName ? DbSuccess : DbErrOutOfMemory;
        },
        [&](TextBuffer& text, int32_t status, bool) {
            if (status != DbSuccess) return;
            text.add(L", ");
            AddQuoted(text, *serverName);
        });
}
