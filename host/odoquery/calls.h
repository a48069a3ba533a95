// The driver's exports as odoquery calls them: the road's exports, and with a
// tracer, the driver's own trace lines written after each.
#pragma once

#include <cstdint>

#include "host/driverapi/driverdll.h"
#include "host/odoquery/trace.h"
#include "host/road/road.h"

namespace odoquery {

class DriverCalls : public road::Exports {
public:
    DriverCalls(const DriverDll& dll, Tracer* tracer) : road::Exports(dll), m_tracer(tracer) {}

    Tracer* tracer() const { return m_tracer; }

protected:
    // The export's status, after the lines the driver wrote for it.
    int32_t answered(const char* exportName, int32_t status) override;

private:
    Tracer* m_tracer;
};

}  // namespace odoquery
