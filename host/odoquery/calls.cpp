#include "host/odoquery/calls.h"

#include <cstring>

namespace odoquery {

int32_t DriverCalls::answered(const char* exportName, int32_t status)
{
    // A driver whose first DbInitialize writes no line keeps no trace of its own.
    if (m_tracer && !m_tracer->relay() && std::strcmp(exportName, "DbInitialize") == 0)
        m_tracer->note(L"odoquery: the driver wrote no trace; it may be older than its trace");
    return status;
}

}  // namespace odoquery
