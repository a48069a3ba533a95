/*
 * Holds the module object that the accessor returns by reference.
 */
#include "driver/module.h"

namespace {
DriverModule g_module;
}

DriverModule& TheDriverModule()
{
    return g_module;
}
