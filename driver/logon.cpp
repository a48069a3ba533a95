// The connection dialog, logon and logoff.
#include <new>

#include "common/dbdllcommon.h"
#include "driver/resdllmgr.h"
#include "dataobject/connection.h"
#include "driver/dbapi.h"
#include "driver/guard.h"
#include "properties/propcoll.h"

using KTLib500::SWCharString;

namespace {

const wchar_t kFallbackProgIdName[] = L"PreQEServerName";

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

// The ProgID in the top level of a logon collection, which may be empty: the
// entry named by string 10 in 1033, then by the same string in the requested
// language, then PreQEServerName. A name or text lost to memory is no answer
// (10); a collection that cannot be read is the host's fault (12).
int32_t GetProgID(const PropColl& collection, const SWCharString& language, SWCharString& progID)
{
    const SWCharString english = GetString(IDS_PROGID_PROPERTY, SWCharString());
    const SWCharString localised = GetString(IDS_PROGID_PROPERTY, language);
    if (english.failed() || localised.failed()) return DbErrOutOfMemory;
    int32_t status = GetPropertyText(collection, english, localised, progID);
    if (status == DbSuccess && progID.isEmpty()) status = GetPropertyText(collection, kFallbackProgIdName, L"", progID);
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

// The ProgID property: named by string 10 in 1033, labelled by it in the
// requested language, holding the ProgID when there is one.
bool MakeProgIdProperty(DbProperty& property, const SWCharString& language, const SWCharString& progID)
{
    const SWCharString name = GetString(IDS_PROGID_PROPERTY, SWCharString());
    const SWCharString label = GetString(IDS_PROGID_PROPERTY, language);
    if (name.failed() || label.failed() || !SetTexts(property, name, label, nullptr)) return false;
    property.valueType = stringValue;
    return progID.isEmpty() || property.setValue(progID.c_str()) == DbSuccess;
}

// Appends the connection properties: the whole dialog tree, or the plain form
// with the ProgID alone. False when memory ran out on the way; every copy says
// whether it is whole, so a tree with a missing part is never handed out.
bool BuildConnectionProperties(PropColl& collection, const SWCharString& language, const SWCharString& progID,
                               bool dialogForm)
{
    DbProperty progIdProperty;
    if (!MakeProgIdProperty(progIdProperty, language, progID)) return false;
    if (!dialogForm) return collection.append(&progIdProperty) == DbSuccess;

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

// A new record holding the connection properties, or null when memory ran out.
LogonInfo* MakeLogonInfo(const SWCharString& language, const SWCharString& progID, bool dialogForm)
{
    LogonInfo* record = new (std::nothrow) LogonInfo;
    if (!record) return nullptr;
    record->logonProperties = new (std::nothrow) PropColl;
    if (!record->logonProperties ||
        !BuildConnectionProperties(*record->logonProperties, language, progID, dialogForm)) {
        delete record;
        return nullptr;
    }
    return record;
}

}  // namespace

DBAPI DbFetchLogonUIInfo(void*, const LogonInfo* current, void*, const wchar_t* language, LogonInfo** result, void*)
{
    return Guarded([&]() -> int32_t {
        *result = nullptr;
        if (!current || !current->logonProperties) return DbErrInvalidArgument;
        const SWCharString languageName(language);
        if (languageName.failed()) return DbErrOutOfMemory;
        // The host's collection as it passed it, top level only: tab groups stay closed.
        SWCharString progID;
        const int32_t status = GetProgID(*current->logonProperties, languageName, progID);
        if (status != DbSuccess) return status;
        *result = MakeLogonInfo(languageName, progID, true);
        return *result ? DbSuccess : DbErrOutOfMemory;
    });
}

DBAPI DbLogonServer(const LogonInfo* logon, LogonInfo** result, void*, void*, const wchar_t* language,
                    DataObjectConnection** serverHandle, ErrorInfo** error)
{
    return Guarded([&]() -> int32_t {
        *serverHandle = nullptr;
        *result = nullptr;
        if (!logon || !logon->logonProperties) return DbErrInvalidArgument;

        // The dialog tree comes back with the ProgID inside its tab group; a plain
        // collection has it at the top level. A tree that cannot be flattened whole
        // gives no logon: the ProgID might be the part that is missing.
        PropColl flat;
        int32_t status = logon->logonProperties->collectGroup(&flat, PropInfo_TabProperties);
        if (status == DbSuccess && flat.propertyCount == 0) status = flat.addAll(logon->logonProperties);
        if (status != DbSuccess) return status;
        const SWCharString languageName(language);
        if (languageName.failed()) return DbErrOutOfMemory;
        SWCharString progID;
        status = GetProgID(flat, languageName, progID);
        if (status != DbSuccess) return status;

        DataObjectConnection* connection = new (std::nothrow) DataObjectConnection(languageName, progID);
        if (connection && connection->failed()) {
            delete connection;
            connection = nullptr;
        }
        if (!connection) return DbErrOutOfMemory;
        *serverHandle = connection;

        ErrorInfo* const hostsRecord = *error;
        status = connection->connect(GetString, error);
        if (status != DbSuccess) {
            delete connection;
            *serverHandle = nullptr;
        }

        // The plain form goes back whether or not the logon succeeded.
        *result = MakeLogonInfo(languageName, progID, false);
        if (!*result) {
            // A 10 hands out nothing: no connection (a host that sees 10 does not log
            // off) and no record of a failed connect, which the host would not know
            // to release; `error` holds what it held before the call.
            delete static_cast<DataObjectConnection*>(*serverHandle);
            *serverHandle = nullptr;
            if (*error != hostsRecord) {
                delete *error;  // connect's record is single: it links nothing of the host's
                *error = hostsRecord;
            }
            return DbErrOutOfMemory;
        }
        return status;
    });
}

DBAPI DbLogoffServer(DataObjectConnection* serverHandle, void*)
{
    return Guarded([&]() -> int32_t {
        delete serverHandle;
        return DbSuccess;
    });
}

DBAPI DbMatchLogonInfo(const LogonInfo* first, const LogonInfo* second, void*, void*, const wchar_t* language,
                       void* required, int16_t* matched)
{
    return Guarded([&]() -> int32_t {
        *matched = 0;
        if (!first || !second || !required) return DbErrInvalidArgument;
        const SWCharString languageName(language);
        if (languageName.failed()) return DbErrOutOfMemory;
        SWCharString progIDs[2];
        const LogonInfo* records[] = {first, second};
        for (int i = 0; i < 2; ++i) {
            if (!records[i]->logonProperties) continue;
            const int32_t status = GetProgID(*records[i]->logonProperties, languageName, progIDs[i]);
            if (status != DbSuccess) return status;
        }
        if (progIDs[0].compareNoCase(progIDs[1]) == 0) *matched = 1;
        return DbSuccess;
    });
}

DBAPI DbFreeLogonInfo(LogonInfo* logonInfo)
{
    return Guarded([&]() -> int32_t {
        delete logonInfo;
        return DbSuccess;
    });
}

DBAPI DbFetchServerName(DataObjectConnection* serverHandle, wchar_t** serverName, void*)
{
    return Guarded([&]() -> int32_t {
        if (!serverHandle) return DbErrInvalidArgument;
        *serverName = DuplicateString(serverHandle->progID);
        return *serverName ? DbSuccess : DbErrOutOfMemory;
    });
}
