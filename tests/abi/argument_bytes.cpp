// Built twice against a module-definition file that names DbGetInfo@16: with the
// right argument count the link succeeds, with one argument short it must fail.
#include <cstdint>

#ifdef WRONG_ARGUMENT_COUNT
extern "C" int32_t __stdcall DbGetInfo(void*, uint32_t, int32_t*) { return 0; }
#else
extern "C" int32_t __stdcall DbGetInfo(void*, uint32_t, int32_t*, void*) { return 0; }
#endif
