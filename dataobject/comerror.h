// Data-object failures: inside this layer a failed COM call raises a _com_error
// (the HRESULT and, when the data object supplies one, its error object with one
// owned reference); the cursor operations catch it at their boundary and turn it
// into a status code and an ErrorInfo at the head of the host's chain.
#pragma once

#include <windows.h>
#include <comdef.h>
#include <wrl/client.h>

#include <cstdint>

#include "common/errorinfo.h"
#include "dataobject/objectcalls.h"

// Raises a failure of a call made through `source`, with the thread's error
// object when `source` says, for the interface `iid`, that it sets one. Must run
// right after the failed call: the error object belongs to the thread and the
// next failing COM call on it may replace it.
template <typename Calls = Untraced>
[[noreturn]] void RaiseComFailure(HRESULT result, IUnknown* source, REFIID iid, const Calls& calls = Calls());
// The same failure, handed back rather than raised, for the read loop's paths
// that report without unwinding. The same timing rule holds.
template <typename Calls = Untraced>
_com_error ComFailure(HRESULT result, IUnknown* source, REFIID iid, const Calls& calls = Calls());
// Raises a failure that carries no error object.
[[noreturn]] void RaiseHResult(HRESULT result);

// The check after a call through a rowset interface: a failure raises with that
// interface's error object. Nothing may run between the call and this check.
template <typename I, typename Calls = Untraced>
void CheckCall(HRESULT result, const Microsoft::WRL::ComPtr<I>& rowset, const Calls& calls = Calls())
{
    if (FAILED(result)) RaiseComFailure(result, rowset.Get(), __uuidof(I), calls);
}

// The status code for a failed HRESULT; `defaultStatus` for those without one of their own.
int32_t StatusFromHResult(HRESULT result, int32_t defaultStatus);

// Puts a record describing `failure` at the head of `*chain` and returns its
// status. When the record cannot be allocated the chain stays as it was and the
// answer is the code of the record heading it, or 11 when it is empty. A null
// `chain` is a host that keeps none: the status, and no record.
int32_t TranslateComFailure(const _com_error& failure, ErrorInfo** chain, int32_t defaultStatus);
