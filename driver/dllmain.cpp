/*
 * Stores the DLL's instance handle in the shared module object at process attach.
 */
#include <windows.h>

#include "driver/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) TheDriverModule().moduleHandle = instance;
    return TRUE;
}
