#include "dataobject/connection.h"

#include <objbase.h>
#include <ole2.h>

#include <new>

#include "common/dbdllcommon.h"
#include "common/resids.h"
#include "common/status.h"
#include "dataobject/comerror.h"
#include "dataobject/rowsource.h"

using KTLib500::SWCharString;
using KTLib500::SWCharView;
using Microsoft::WRL::ComPtr;

namespace {

// In-process server, in-process handler and local server; no outer object.
const DWORD kCreationContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// Whether `object` offers interface I. E_NOINTERFACE is an answer; any other
// failure raises.
template <typename I, typename Calls>
bool Offers(IUnknown* object, const Calls& calls)
{
    ComPtr<I> rowset;
    const HRESULT result = QueryFor(object, rowset, calls);
    if (SUCCEEDED(result)) return true;
    if (result != E_NOINTERFACE) RaiseHResult(result);
    return false;
}

}  // namespace

DataObjectConnection::DataObjectConnection(SWCharView language_, SWCharView progID_)
    : language(language_), progID(progID_)
{
}

DataObjectConnection::~DataObjectConnection() = default;

template <typename Calls>
int32_t DataObjectConnection::connect(MessageLookup messages, ErrorInfo** error, const Calls& calls)
{
    if (progID.isEmpty()) return reportFailure(messages, IDS_NO_PROGID, error);

    dataObject.Reset();
    try {
        CLSID classId = CLSID_NULL;
        const wchar_t* const name = progID.c_str();
        HRESULT result = name[0] == L'{'
                             ? calls({nullptr, L"CLSIDFromString"}, shown::Text(name),
                                     [&] { return CLSIDFromString(name, &classId); }, shown::Guid(classId))
                             : calls({nullptr, L"CLSIDFromProgID"}, shown::Text(name),
                                     [&] { return CLSIDFromProgID(name, &classId); }, shown::Guid(classId));
        if (FAILED(result)) RaiseHResult(result);

        ComPtr<IUnknown> created;
        result = calls(
            {nullptr, L"CoCreateInstance"},
            [&](TextBuffer& text, bool) {
                AddGuid(text, classId);
                text.add(L", context ");
                text.addUnsigned(kCreationContext);
                text.add(L", IUnknown");
            },
            [&] { return CoCreateInstance(classId, nullptr, kCreationContext, IID_PPV_ARGS(&created)); },
            shown::Nothing());
        if (SUCCEEDED(result)) {
            result = calls({nullptr, L"OleRun"}, shown::Nothing(), [&] { return OleRun(created.Get()); },
                           shown::Nothing());
        }
        if (SUCCEEDED(result)) {
            result = QueryFor(created.Get(), dataObject, calls);
        }
        created.Reset();
        if (FAILED(result)) RaiseHResult(result);

        const bool offersRowSource2 = Offers<IRowSource2>(dataObject.Get(), calls);
        const bool offersRowSource = Offers<IRowSource>(dataObject.Get(), calls);
        if (!offersRowSource2 && !offersRowSource) RaiseHResult(E_NOINTERFACE);
    } catch (const _com_error&) {
        // A connection that failed is destroyed by its caller in any case; letting
        // the object go now means no failed logon keeps a server alive meanwhile.
        dataObject.Reset();
        return reportFailure(messages, IDS_CANNOT_CREATE, error);
    }
    return DbSuccess;
}

template int32_t DataObjectConnection::connect(MessageLookup, ErrorInfo**, const Untraced&);
template int32_t DataObjectConnection::connect(MessageLookup, ErrorInfo**, const Traced&);

IUnknown* DataObjectConnection::getDataObject() const
{
    if (!dataObject) return nullptr;
    dataObject->AddRef();
    return dataObject.Get();
}

int32_t DataObjectConnection::reportFailure(MessageLookup messages, uint32_t stringId, ErrorInfo** error) const
{
    if (!error) return DbErrLogonFailed;  // the host keeps no chain
    SWCharString message = messages(stringId, language);
    bool complete = true;
    if (stringId == IDS_CANNOT_CREATE) {
        // SubstituteParam skips a marker that it could not build for lack of
        // memory; the length tells whether the ProgID went in.
        SWCharString::Iterator at;
        const bool hasMarker = message.find(L"%1", at);
        const uint32_t expected = message.getNChars() - 2 + progID.getNChars();
        SubstituteParam(message, progID);
        complete = !hasMarker || message.getNChars() == expected;
    }
    // A message that lost a part to a failed allocation is not handed out half-built.
    complete = complete && !message.failed();
    *error = new (std::nothrow) ErrorInfo(DbErrLogonFailed, complete ? message.c_str() : nullptr);
    return DbErrLogonFailed;
}
