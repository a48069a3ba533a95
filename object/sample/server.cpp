// odosample.dll: the sample's classes, served and registered by the kit.
#include "object/odokit/odokit.h"
#include "object/sample/odosample.h"
#include "object/sample/orders.h"

namespace {

const odokit::Class kClasses[] = {
    {odosample::kOrdersClassId, L"OdoSample.Orders", L"OdoSample orders", &odosample::kOrdersTable},
    {odosample::kLegacyOrdersClassId, L"OdoSample.LegacyOrders", L"OdoSample orders (legacy interface)",
     &odosample::kLegacyOrdersTable},
    {odosample::kBigOrdersClassId, L"OdoSample.BigOrders", L"OdoSample million orders", &odosample::kBigOrdersTable},
    {odosample::kBigLegacyOrdersClassId, L"OdoSample.BigLegacyOrders",
     L"OdoSample million orders (legacy interface)", &odosample::kBigLegacyOrdersTable},
    // An object of a single-threaded author: a host thread of the multithreaded
    // apartment reaches it through a proxy.
    {odosample::kApartmentOrdersClassId, L"OdoSample.ApartmentOrders", L"OdoSample orders (apartment-threaded)",
     &odosample::kOrdersTable, 1, L"Apartment"},
};

}  // namespace

ODOKIT_SERVER(kClasses)
