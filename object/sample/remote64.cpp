// odosample64.exe: the sample's orders served by a 64-bit process, which the
// 32-bit driver can reach only out of process.
#include "object/odokit/odokit.h"
#include "object/sample/odosample.h"
#include "object/sample/orders.h"

namespace {

const odokit::Class kClasses[] = {
    {odosample::kRemote64OrdersClassId, L"OdoSample.Remote64Orders", L"OdoSample orders (64-bit local server)",
     &odosample::kOrdersTable},
};

}  // namespace

ODOKIT_LOCAL_SERVER(kClasses)
