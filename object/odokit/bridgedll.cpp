// odobridge.dll: the kit's bridge as the in-process server of the classes whose
// registration names it (bridge.h). It registers nothing itself: a local
// server's registration writes its key.
#include "object/odokit/bridge.h"

#include <objbase.h>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return odokit::bridge::GetClassObject(clsid, iid, object);
}

STDAPI DllCanUnloadNow()
{
    return odokit::bridge::CanUnloadNow();
}
