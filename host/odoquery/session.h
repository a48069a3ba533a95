// The driver session: the road of a report through the driver, as the query
// engine drives it, on the host's road (host/road). Logon (or attach), the
// catalogue and the field list, the query and a binding per field by name, the
// reads, and the releases in order.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/driverapi/hostrecords.h"
#include "host/odoquery/calls.h"
#include "host/odoquery/exitcodes.h"
#include "host/odoquery/options.h"
#include "host/odoquery/valuetext.h"
#include "host/road/road.h"

namespace odoquery {

struct Field {
    std::wstring name;
    int32_t valueType = host::unknownValue;
    int32_t size = 0;
};

// What went wrong, ready to print: the call, its status and the driver's messages.
struct Failure {
    ExitCode exit = ExitSuccess;
    std::wstring what;
    bool hasStatus = false;
    int32_t status = 0;
    std::vector<std::wstring> messages;
    // The object could not be made or used: odoquery can find out why (diagnose.h).
    bool explain = false;
    // A line of odoquery's own after the driver's messages.
    std::wstring note;
};

// The messages of an error chain, newest first as the driver chains them.
std::vector<std::wstring> ChainMessages(const host::ErrorInfo* head);
// The class of a ProgID, or of a CLSID in braces, as the driver finds it.
HRESULT ClassFromProgID(const std::wstring& progID, CLSID& classId);

class Session {
public:
    Session(DriverCalls& calls, const Options& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Up to the field list; with `query`, also the rowset and a binding per field.
    bool open(bool query, Failure& failure);

    const std::vector<Field>& fields() const { return m_fields; }
    // The road, for the calls a host makes beside the session's own.
    road::Road& road() { return m_road; }

    // A read of `kind` (1 first, 2 next, 5 bookmark): its status; a status other
    // than 0 and 500 fills `failure`.
    int32_t read(uint32_t kind, Failure& failure, const VARIANT* bookmark = nullptr);
    // The bound fields' values of the current record; false with `failure` set.
    bool values(std::vector<VARIANT>& values, Failure& failure);
    bool cells(std::vector<Cell>& cells, Failure& failure);
    // The record count, or false when the driver gives none.
    bool recordCount(int32_t& count);

    // The messages of the error chain the calls have filled; the chain is emptied.
    std::vector<std::wstring> takeMessages();
    // `failure` as the export `what` failed with `status`, with the messages
    // taken; false.
    bool fail(Failure& failure, ExitCode exit, const std::wstring& what, int32_t status);

    // Releases everything in the host's order; the destructor does it too.
    void close();

private:
    bool logOn(Failure& failure);
    bool attach(Failure& failure);
    void takeFields();

    DriverCalls& m_calls;
    const Options& m_options;
    road::Road m_road;
    std::vector<Field> m_fields;
    Microsoft::WRL::ComPtr<IUnknown> m_object;
};

}  // namespace odoquery
