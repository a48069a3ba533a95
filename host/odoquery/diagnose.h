// Why the driver could not make or use the data object of a ProgID, found out by
// odoquery itself. A report shows only "Could not create the data object 'X'.";
// odoquery retraces the driver's logon step by step (the ProgID or CLSID, the
// class's keys and the server files they name, the class objects, the creation
// with the driver's context, OleRun, the rowset interfaces) and says in plain
// words what each step met, and what to do where it knows.
#pragma once

#include <string>
#include <vector>

#include "host/odoquery/findings.h"
#include "host/odoquery/interpose.h"

namespace odoquery {

// The steps, topic "logon": ok for a step that went as the driver needs, PROBLEM
// for what stopped it, a note for what to do. `interposer` is null, or installed
// for the class: its own class object then stands in COM's way, and the object
// is made through the real one.
std::vector<Finding> ExplainLogon(const std::wstring& progID, Interposer* interposer);

// The findings under a heading, for stderr after the driver's failure.
std::wstring ExplanationText(const std::vector<Finding>& findings);

}  // namespace odoquery
