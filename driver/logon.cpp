// The connection dialog, logon and logoff.
#include <new>

#include "common/dbdllcommon.h"
#include "common/resstrings.h"
#include "dataobject/connection.h"
#include "driver/dbapi.h"
#include "properties/propcoll.h"

using KTLib500::SWCharString;

namespace {

const wchar_t kFallbackProgIdName[] = L"PreQEServerName";

SWCharString GetPropertyText(const PropColl& collection, const wchar_t* name, const wchar_t* alternative)
{
    const DbProperty* entry = collection.findEither(name, alternative);
    return entry ? entry->getValueText() : SWCharString();
}

// The entry named by the string in 1033 first, then by the same string in the
// requested language.
SWCharString GetLocalisedPropertyText(const PropColl& collection, uint32_t id, const SWCharString& language)
{
    const SWCharString english = GetString(id, SWCharString());
    if (english.failed()) return english;
    const SWCharString localised = GetString(id, language);
    if (localised.failed()) return localised;
    return GetPropertyText(collection, english, localised);
}

// The ProgID in the top level of a logon collection; it may be empty.
SWCharString GetProgID(const PropColl& collection, const SWCharString& language)
{
    // A name or text lost to memory is no answer: the caller reports it.
    SWCharString progID = GetLocalisedPropertyText(collection, IDS_PROGID_PROPERTY, language);
    if (progID.isEmpty() && !progID.failed()) progID = GetPropertyText(collection, kFallbackProgIdName, L"");
    return progID;
}

bool SetTexts(DbProperty& property, const wchar_t* name, const wchar_t* displayName, const wchar_t* description)
{
    property.name = DuplicateString(name);
    property.displayName = DuplicateString(displayName);
    property.description = DuplicateString(description);
    return (!name || property.name) && (!displayName || property.displayName) &&
           (!description || property.description);
}

// True when `copy` holds everything `original` holds: the texts, the value and,
// level by level, the attributes. A copy made while memory ran out may lack a
// part without saying so; a dialog tree with a missing part is not handed out.
bool IsCompleteCopy(const DbProperty& original, const DbProperty& copy)
{
    const auto lost = [](const wchar_t* a, const wchar_t* b) { return a && !b; };
    if (lost(original.name, copy.name) || lost(original.displayName, copy.displayName) ||
        lost(original.description, copy.description))
        return false;
    // The host reads every property's value object, empty or not.
    if (original.value && !copy.value) return false;
    const bool holds = original.value && original.value->kind != noValue && original.value->value;
    if (holds && (copy.value->kind == noValue || !copy.value->value)) return false;
    const uint32_t count = original.attributes ? original.attributes->propertyCount : 0;
    if (count == 0) return true;
    if (!copy.attributes || copy.attributes->propertyCount != count) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!IsCompleteCopy(*original.attributes->properties[i], *copy.attributes->properties[i])) return false;
    }
    return true;
}

bool AddComplete(PropColl& collection, const DbProperty& property)
{
    return collection.add(&property) &&
           IsCompleteCopy(property, *collection.properties[collection.propertyCount - 1]);
}

bool AddAttributeComplete(DbProperty& parent, const DbProperty& attribute)
{
    return parent.addAttribute(&attribute) == DbSuccess && parent.attributes &&
           IsCompleteCopy(attribute, *parent.attributes->properties[parent.attributes->propertyCount - 1]);
}

// The ProgID property: named by string 10 in 1033, labelled by it in the
// requested language, holding the ProgID when there is one.
bool MakeProgIdProperty(DbProperty& property, const SWCharString& language, const SWCharString& progID)
{
    const SWCharString name = GetString(IDS_PROGID_PROPERTY, SWCharString());
    const SWCharString label = GetString(IDS_PROGID_PROPERTY, language);
    if (name.failed() || label.failed() || !SetTexts(property, name, label, nullptr)) return false;
    property.valueType = stringValue;
    if (progID.isEmpty()) return true;
    return property.setValue(progID.c_str()) == DbSuccess && property.value && property.value->value;
}

// Appends the connection properties: the whole dialog tree, or the plain form
// with the ProgID alone. False when memory ran out on the way.
bool BuildConnectionProperties(PropColl& collection, const SWCharString& language, const SWCharString& progID,
                               bool dialogForm)
{
    DbProperty progIdProperty;
    if (!MakeProgIdProperty(progIdProperty, language, progID)) return false;
    if (!dialogForm) return AddComplete(collection, progIdProperty);

    DbProperty controlType;
    if (!SetTexts(controlType, PropInfo_UiControlType, nullptr, nullptr)) return false;
    controlType.valueType = int32uValue;
    const uint32_t textBox = 1;
    if (controlType.setValue(&textBox) != DbSuccess || !AddAttributeComplete(progIdProperty, controlType))
        return false;

    DbProperty tabProperties;
    if (!SetTexts(tabProperties, PropInfo_TabProperties, nullptr, nullptr) ||
        !AddAttributeComplete(tabProperties, progIdProperty))
        return false;

    DbProperty tabMarker;
    if (!SetTexts(tabMarker, PropInfo_Tab, nullptr, nullptr)) return false;

    const SWCharString tabName = GetString(IDS_CONNECTION_TAB, language);
    const SWCharString tabPrompt = GetString(IDS_CONNECTION_PROMPT, language);
    DbProperty tab;
    if (tabName.failed() || tabPrompt.failed() || !SetTexts(tab, tabName, nullptr, tabPrompt) ||
        !AddAttributeComplete(tab, tabMarker) || !AddAttributeComplete(tab, tabProperties))
        return false;

    const SWCharString captionText = GetString(IDS_DATABASE_TYPE, language);
    DbProperty caption;
    if (captionText.failed() || !SetTexts(caption, PropInfo_DialogCaption, nullptr, nullptr)) return false;
    caption.valueType = stringValue;
    if (caption.setValue(captionText.c_str()) != DbSuccess) return false;

    return AddComplete(collection, caption) && AddComplete(collection, tab);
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
    *result = nullptr;
    if (!current || !current->logonProperties) return DbErrInvalidArgument;
    const SWCharString languageName(language);
    // The host's collection as it passed it, top level only: tab groups stay closed.
    const SWCharString progID = GetProgID(*current->logonProperties, languageName);
    if (languageName.failed() || progID.failed()) return DbErrOutOfMemory;
    *result = MakeLogonInfo(languageName, progID, true);
    return *result ? DbSuccess : DbErrOutOfMemory;
}

DBAPI DbLogonServer(const LogonInfo* logon, LogonInfo** result, void*, void*, const wchar_t* language,
                    DataObjectConnection** serverHandle, ErrorInfo** error)
{
    *serverHandle = nullptr;
    *result = nullptr;
    if (!logon || !logon->logonProperties) return DbErrInvalidArgument;

    // The dialog tree comes back with the ProgID inside its tab group; a plain
    // collection has it at the top level.
    PropColl flat;
    logon->logonProperties->collectGroup(&flat, PropInfo_TabProperties);
    if (flat.propertyCount == 0) flat.addAll(logon->logonProperties);
    const SWCharString languageName(language);
    const SWCharString progID = GetProgID(flat, languageName);
    if (languageName.failed() || progID.failed()) return DbErrOutOfMemory;

    DataObjectConnection* connection = new (std::nothrow) DataObjectConnection(languageName, progID);
    if (connection && connection->failed()) {
        delete connection;
        connection = nullptr;
    }
    if (!connection) return DbErrOutOfMemory;
    *serverHandle = connection;

    const int32_t status = connection->connect(error);
    if (status != DbSuccess) {
        delete connection;
        *serverHandle = nullptr;
    }

    // The plain form goes back whether or not the logon succeeded.
    *result = MakeLogonInfo(languageName, progID, false);
    if (!*result) {
        // A host that sees 10 does not log off: the connection must not outlive the call.
        delete static_cast<DataObjectConnection*>(*serverHandle);
        *serverHandle = nullptr;
        return DbErrOutOfMemory;
    }
    return status;
}

DBAPI DbLogoffServer(DataObjectConnection* serverHandle, void*)
{
    delete serverHandle;
    return DbSuccess;
}

DBAPI DbMatchLogonInfo(const LogonInfo* first, const LogonInfo* second, void*, void*, const wchar_t* language,
                       void* required, int16_t* matched)
{
    *matched = 0;
    if (!first || !second || !required) return DbErrInvalidArgument;
    const SWCharString languageName(language);
    const SWCharString firstProgID =
        first->logonProperties ? GetProgID(*first->logonProperties, languageName) : SWCharString();
    const SWCharString secondProgID =
        second->logonProperties ? GetProgID(*second->logonProperties, languageName) : SWCharString();
    if (languageName.failed() || firstProgID.failed() || secondProgID.failed()) return DbErrOutOfMemory;
    if (firstProgID.compareNoCase(secondProgID) == 0) *matched = 1;
    return DbSuccess;
}

DBAPI DbFreeLogonInfo(LogonInfo* logonInfo)
{
    delete logonInfo;
    return DbSuccess;
}

DBAPI DbFetchServerName(DataObjectConnection* serverHandle, wchar_t** serverName, void*)
{
    if (!serverHandle) return DbErrInvalidArgument;
    *serverName = DuplicateString(serverHandle->progID);
    return *serverName ? DbSuccess : DbErrOutOfMemory;
}
