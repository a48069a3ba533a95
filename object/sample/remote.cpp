// odosample.exe: the sample's orders served by a process of their own, a local
// server made with the kit. The driver reaches them through COM's proxies.
#include "object/odokit/odokit.h"
#include "object/sample/odosample.h"
#include "object/sample/orders.h"

namespace {

const odokit::Class kClasses[] = {
    {odosample::kRemoteOrdersClassId, L"OdoSample.RemoteOrders", L"OdoSample orders (local server)",
     &odosample::kOrdersTable},
    {odosample::kRemoteLegacyOrdersClassId, L"OdoSample.RemoteLegacyOrders",
     L"OdoSample orders (local server, legacy interface)", &odosample::kLegacyOrdersTable},
};

}  // namespace

ODOKIT_LOCAL_SERVER(kClasses)
