// kitbridgeserver.exe: the bridge tests' classes (bridgetables.h), served by a
// local server whose classes read in blocks through the bridge beside it; and,
// built with ODOKIT_TEST_REGISTRATION, kitbridgeregister.exe, which the
// registration tests copy away from the bridge: one class of its own, served
// from one thread.
#include "object/sample/orders.h"
#include "tests/object/bridgetables.h"

#if defined(ODOKIT_TEST_REGISTRATION)
namespace {

const odokit::Class kClasses[] = {
    {{0x60cadae6, 0x8013, 0x4eb8, {0xb5, 0xf3, 0x46, 0xb4, 0x55, 0x36, 0x5d, 0xd9}}, L"OdoKitTest.BlockRegistered",
     L"Kit test, registered to read in blocks", &odosample::kOrdersTable, 1, L"Apartment", odokit::Reads::InBlocks},
};

}  // namespace

ODOKIT_LOCAL_SERVER(kClasses)
#else
ODOKIT_LOCAL_SERVER(bridgetest::kClasses)
#endif
