// The trace: every export call odoquery makes, in order, with its arguments,
// status and time, and under each the calls the driver made on the data object
// meanwhile (seen through the interposer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/driverapi/hostrecords.h"
#include "host/odoquery/console.h"
#include "host/odoquery/interpose.h"

namespace odoquery {

class Tracer : public ObjectCallListener {
public:
    explicit Tracer(Sink& sink) : m_sink(sink) {}

    // Object calls from here to end() belong to the step that end() prints.
    void begin();
    // `line` is the step, "DbReadRecord(rowset, 2)"; `result` its outcome.
    void end(const std::wstring& line, const std::wstring& result, double ms,
             const host::ErrorInfo* newErrors = nullptr, const host::ErrorInfo* olderErrors = nullptr);
    void note(const std::wstring& text);

    void objectCall(const ObjectCall& call) override;

    // "0.012 ms"
    static std::wstring Milliseconds(double ms);

private:
    Sink& m_sink;
    bool m_inStep = false;
    std::vector<std::wstring> m_pending;
};

// One line for an object call: "IRowSource2::GetColumnName(1) -> S_OK "Amount"".
std::wstring ObjectCallText(const ObjectCall& call);

}  // namespace odoquery
