// odosample.exe: the sample's orders served by a process of their own, a local
// server made with the kit. The driver reaches them through COM's proxies, and
// the million orders through the kit's bridge.
#include "object/odokit/odokit.h"
#include "object/sample/odosample.h"
#include "object/sample/orders.h"

namespace {

const odokit::Class kClasses[] = {
    {odosample::kRemoteOrdersClassId, L"OdoSample.RemoteOrders", L"OdoSample orders (local server)",
     &odosample::kOrdersTable},
    {odosample::kRemoteLegacyOrdersClassId, L"OdoSample.RemoteLegacyOrders",
     L"OdoSample orders (local server, legacy interface)", &odosample::kLegacyOrdersTable},
    // Read through the kit's bridge beside the EXE, a block of records at a time.
    {odosample::kRemoteBigOrdersClassId, L"OdoSample.RemoteBigOrders", L"OdoSample million orders (local server)",
     &odosample::kBigOrdersTable, 1, L"Both", odokit::Reads::InBlocks},
};

}  // namespace

ODOKIT_LOCAL_SERVER(kClasses)
