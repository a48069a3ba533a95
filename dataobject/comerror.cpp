/*
 * Turns failed COM calls into exceptions, and those into the host's status codes and error
 * records. ComFailure pairs the failing HRESULT with the thread's error object and RaiseComFailure
 * throws that pair, while RaiseHResult throws the code alone. At the other end TranslateComFailure
 * gets the status from StatusFromHResult and builds the record's message from what the failure
 * carries. GetErrorInfo empties the thread's slot, so from then on the _com_error alone holds the
 * error object.
 */
#include "dataobject/comerror.h"

#include <oaidl.h>
#include <wrl/client.h>

#include <new>

#include "common/status.h"
#include "common/scopedcom.h"
#include "foundation/swcharstring.h"

using KTLib500::SWCharString;
using KTLib500::SWCharStringConv;
using Microsoft::WRL::ComPtr;

namespace {

struct HResultStatus {
    HRESULT result;
    int32_t status;
};

// Every HRESULT not listed here takes the caller's default.
const HResultStatus kStatusTable[] = {
    {E_NOTIMPL, DbErrNotImplemented},
    {E_NOINTERFACE, DbErrNotImplemented},
    {DISP_E_UNKNOWNINTERFACE, DbErrNotImplemented},
    {E_POINTER, DbErrInvalidArgument},
    {E_HANDLE, DbErrInvalidArgument},
    {E_INVALIDARG, DbErrInvalidArgument},
    {DISP_E_TYPEMISMATCH, DbErrInvalidArgument},
    {E_OUTOFMEMORY, DbErrOutOfMemory},
};

void AppendPart(SWCharString& message, const wchar_t* label, const ScopedBstr& part)
{
    // The label goes too when the error object gave no text, so the message has no empty entries.
    if (part.length() == 0) return;
    message += label;
    message += part.get();
}

}  // namespace

template <typename Calls>
_com_error ComFailure(HRESULT result, IUnknown* source, REFIID iid, const Calls& calls)
{
    // Stays null when `source` is null or does not offer ISupportErrorInfo; the failure then
    // carries the HRESULT alone and the thread's error object is left where it was.
    IErrorInfo* errorObject = nullptr;
    ComPtr<ISupportErrorInfo> support;
    if (source && SUCCEEDED(QueryFor(source, support, calls, FaceName(iid)))) {
        // Only an exact S_OK vouches for the thread's error object; any other answer
        // means the object may have left someone else's error there.
        const HRESULT supported = calls({kSupportErrorInfoFace, L"InterfaceSupportsErrorInfo"},
                                        shown::Interface(iid),
                                        [&] { return support->InterfaceSupportsErrorInfo(iid); }, shown::Nothing());
        support.Reset();
        if (supported == S_OK && GetErrorInfo(0, &errorObject) != S_OK) errorObject = nullptr;
    }
    return _com_error(result, errorObject);  // takes over GetErrorInfo's reference
}

template <typename Calls>
void RaiseComFailure(HRESULT result, IUnknown* source, REFIID iid, const Calls& calls)
{
    throw ComFailure(result, source, iid, calls);
}

// The templates are defined here and not in the header, so each policy needs its instantiation
// below or its callers do not link.
#define INSTANTIATE(Calls)                                                                           \
    template _com_error ComFailure(HRESULT, IUnknown*, REFIID, const Calls&); \
    template void RaiseComFailure(HRESULT, IUnknown*, REFIID, const Calls&);
INSTANTIATE(Untraced)
INSTANTIATE(Traced)
#undef INSTANTIATE

void RaiseHResult(HRESULT result)
{
    throw _com_error(result);
}

int32_t StatusFromHResult(HRESULT result, int32_t defaultStatus)
{
    // E_FAIL, for one, is not in the table and gives `defaultStatus`.
    for (const HResultStatus& entry : kStatusTable) {
        if (entry.result == result) return entry.status;
    }
    return defaultStatus;
}

int32_t TranslateComFailure(const _com_error& failure, ErrorInfo** chain, int32_t defaultStatus)
{
    const int32_t code = StatusFromHResult(failure.Error(), defaultStatus);
    if (!chain) return code;
    SWCharString message(L"Error Code: 0x");
    // The cast keeps the 32 bits of the negative HRESULT: E_NOTIMPL reads 80004001.
    message += SWCharStringConv::ToString(static_cast<unsigned long>(failure.Error()), 16);
    // ErrorInfo() hands out a reference of its own.
    ComPtr<IErrorInfo> errorObject;
    TakeReference(errorObject, failure.ErrorInfo());
    if (errorObject) {
        ScopedBstr source;
        errorObject->GetSource(source.receive());
        AppendPart(message, L"\nSource: ", source);
        ScopedBstr description;
        errorObject->GetDescription(description.receive());
        AppendPart(message, L"\nDescription: ", description);
    }

    // A message that lost a part to a failed allocation is not handed out half-built.
    ErrorInfo* record = new (std::nothrow) ErrorInfo(code, message.failed() ? nullptr : message.c_str());
    // The older records stay linked behind the new head, so the code returned below is this
    // failure's own.
    if (record) {
        record->next = *chain;
        *chain = record;
    }
    return *chain ? (*chain)->code : DbErrFailed;
}
