// The connection dialog, logon and logoff.
#include <new>
#include <optional>
#include <utility>

#include "common/dbdllcommon.h"
#include "driver/resdllmgr.h"
#include "dataobject/connection.h"
#include "driver/dbapi.h"
#include "driver/guard.h"
#include "driver/trace.h"
#include "tracetext/valuetext.h"
#include "properties/propcoll.h"

using KTLib500::SWCharString;

namespace {

const wchar_t kFallbackProgIdName[] = L"PreQEServerName";

// The ProgID property's name (string 10 in 1033) and label (string 10 in the
// requested language): looked up once for an export, for its lookups and for the
// property it builds.
struct ProgIdNames {
    explicit ProgIdNames(const SWCharString& language)
        : name(GetString(IDS_PROGID_PROPERTY, SWCharString())), label(GetString(IDS_PROGID_PROPERTY, language))
    {
    }
    bool failed() const { return name.failed() || label.failed(); }

    SWCharString name;
    SWCharString label;
};

// The text of `text` as a property's own array: taken over when the string has
// one, else a new empty text. Null when memory ran out.
wchar_t* TakeText(SWCharString& text)
{
    wchar_t* taken = text.detach();
    return taken ? taken : DuplicateString(L"");
}

// The value text of the entry that findEither finds, or empty text.
int32_t GetPropertyText(const PropColl& collection, const wchar_t* name, const wchar_t* alternative,
                        SWCharString& text)
{
    DbProperty* entry = nullptr;
    const int32_t status = collection.findEither(name, alternative, entry);
    text = entry ? entry->getValueText() : SWCharString();
    if (status == DbSuccess && text.failed()) return DbErrOutOfMemory;
    return status;
}

int32_t GetPropertyText(const FlatView& collection, const wchar_t* name, const wchar_t* alternative,
                        SWCharString& text)
{
    const DbValue* value = nullptr;
    const int32_t status = collection.findEither(name, alternative, value);
    text = value ? value->getText() : SWCharString();
    if (status == DbSuccess && text.failed()) return DbErrOutOfMemory;
    return status;
}

// The ProgID in the top level of a logon collection (or of the view of a
// flattened tree), which may be empty: the entry named by string 10 in 1033, then
// by the same string in the requested language, then PreQEServerName. A name or text lost to memory is no answer
// (10); a collection that cannot be read is the host's fault (12).
template <typename Collection>
int32_t GetProgID(const Collection& collection, const ProgIdNames& names, SWCharString& progID)
{
    int32_t status = GetPropertyText(collection, names.name, names.label, progID);
    if (status == DbSuccess && progID.isEmpty()) status = GetPropertyText(collection, kFallbackProgIdName, L"", progID);
    return status;
}

// The ProgID of the host's logon tree as its flattening gives it. The dialog tree
// comes back with the ProgID inside its tab group; a plain collection has it at
// the top level. The tree is read in place; one that flattens to more entries
// than the view holds is flattened for real. A tree that cannot be flattened
// whole gives no logon: the ProgID might be the part that is missing.
int32_t GetLogonProgID(const PropColl& tree, const ProgIdNames& names, SWCharString& progID)
{
    FlatView view;
    int32_t status = DbSuccess;
    if (view.open(tree, PropInfo_TabProperties, status)) {
        return status == DbSuccess ? GetProgID(view, names, progID) : status;
    }
    PropColl flat;
    status = tree.flatten(PropInfo_TabProperties, flat);
    return status == DbSuccess ? GetProgID(flat, names, progID) : status;
}

bool SetTexts(DbProperty& property, const wchar_t* name, const wchar_t* displayName, const wchar_t* description)
{
    property.name = DuplicateString(name);
    property.displayName = DuplicateString(displayName);
    property.description = DuplicateString(description);
    return (!name || property.name) && (!displayName || property.displayName) &&
           (!description || property.description);
}

// The ProgID property: named by string 10 in 1033, labelled by it in the
// requested language, holding the ProgID when there is one.
bool MakeProgIdProperty(DbProperty& property, const ProgIdNames& names, const SWCharString& progID)
{
    if (!SetTexts(property, names.name, names.label, nullptr)) return false;
    property.valueType = stringValue;
    return progID.isEmpty() || property.setValue(progID.c_str()) == DbSuccess;
}

// The plain form: the ProgID property alone, made as the collection's own entry,
// which takes the names' texts over.
bool BuildPlainProperties(PropColl& collection, ProgIdNames& names, const SWCharString& progID)
{
    DbProperty* entry = new (std::nothrow) DbProperty;
    if (!entry || !entry->value) {
        delete entry;
        return false;
    }
    entry->name = TakeText(names.name);
    entry->displayName = TakeText(names.label);
    entry->valueType = stringValue;
    if (!entry->name || !entry->displayName ||
        (!progID.isEmpty() && entry->setValue(progID.c_str()) != DbSuccess)) {
        delete entry;
        return false;
    }
    return collection.adopt(entry) == DbSuccess;
}

// Appends the whole dialog tree. False when memory ran out on the way; every
// copy says whether it is whole, so a tree with a missing part is never handed out.
bool BuildDialogProperties(PropColl& collection, const SWCharString& language, const ProgIdNames& names,
                           const SWCharString& progID)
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

// A new record whose collection `build` fills, or null when memory ran out.
template <typename Build>
LogonInfo* MakeLogonInfo(Build build)
{
    LogonInfo* record = new (std::nothrow) LogonInfo;
    if (!record) return nullptr;
    record->logonProperties = new (std::nothrow) PropColl;
    if (!record->logonProperties || !build(*record->logonProperties)) {
        delete record;
        return nullptr;
    }
    return record;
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
            const SWCharString languageName(language);
            if (languageName.failed()) return DbErrOutOfMemory;
            const ProgIdNames names(languageName);
            if (names.failed()) return DbErrOutOfMemory;
            // The host's collection as it passed it, top level only: tab groups stay closed.
            SWCharString progID;
            const int32_t status = GetProgID(*current->logonProperties, names, progID);
            if (status != DbSuccess) return status;
            *result = MakeLogonInfo(
                [&](PropColl& collection) { return BuildDialogProperties(collection, languageName, names, progID); });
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

            SWCharString languageName(language);
            if (languageName.failed()) return DbErrOutOfMemory;
            ProgIdNames names(languageName);
            if (names.failed()) return DbErrOutOfMemory;
            SWCharString progID;
            int32_t status = GetLogonProgID(*logon->logonProperties, names, progID);
            if (status != DbSuccess) return status;

            // The connection takes both strings over; the rest of the call reads them there.
            DataObjectConnection* connection =
                new (std::nothrow) DataObjectConnection(std::move(languageName), std::move(progID));
            if (!connection) return DbErrOutOfMemory;
            *serverHandle = connection;

            // A null `error`: the host keeps no chain, and connect makes no record.
            ErrorInfo* const hostsRecord = error ? *error : nullptr;
            status = connection->connect(GetString, error, calls);

            // The plain form goes back whether or not the logon succeeded, made while
            // the connection still holds the ProgID.
            *result = MakeLogonInfo(
                [&](PropColl& collection) { return BuildPlainProperties(collection, names, connection->progID); });
            if (status != DbSuccess || !*result) {
                delete connection;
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
            delete serverHandle;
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
            const SWCharString languageName(language);
            if (languageName.failed()) return DbErrOutOfMemory;
            // Looked up for the first record that has a collection; records without
            // one need no names.
            std::optional<ProgIdNames> names;
            SWCharString progIDs[2];
            const LogonInfo* records[] = {first, second};
            for (int i = 0; i < 2; ++i) {
                if (!records[i]->logonProperties) continue;
                if (!names) names.emplace(languageName);
                if (names->failed()) return DbErrOutOfMemory;
                const int32_t status = GetProgID(*records[i]->logonProperties, *names, progIDs[i]);
                if (status != DbSuccess) return status;
            }
            if (progIDs[0].compareNoCase(progIDs[1]) == 0) *matched = 1;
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
            delete logonInfo;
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
