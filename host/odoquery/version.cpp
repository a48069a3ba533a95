/*
 * Prints the tool's own version, then loads the driver and reads the version from the file of the
 * module that was really loaded. A driver that does not load ends the work after its problem is
 * printed.
 */
#include "host/odoquery/version.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "host/driverapi/driverdll.h"

namespace odoquery {
namespace {

// The file version of a module's version resource, "1.0.0" (a fourth part only
// when it is not 0); empty when it has none.
std::wstring FileVersion(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::wstring();
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root block is asked for, and fixed then points into block, so it may be used only while
    // block lives.
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
        length < sizeof *fixed)
        return std::wstring();
    // Each 32-bit word holds two parts, high half first: 0x00010002 gives "1.2".
    std::wstring version = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                           std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                           std::to_wstring(HIWORD(fixed->dwFileVersionLS));
    if (LOWORD(fixed->dwFileVersionLS) != 0) version += L"." + std::to_wstring(LOWORD(fixed->dwFileVersionLS));
    return version;
}

}  // namespace

ExitCode PrintVersions(const Options& options, Sink& out)
{
    out.write(L"odoquery " ODOQUERY_VERSION L"\n");
    // The object is held to the end of the function because its module handle is used below.
    const std::unique_ptr<DriverDll> dll(options.driver.empty() ? new DriverDll()
                                                                : new DriverDll(options.driver.c_str()));
    if (!dll->module()) {
        out.write(L"driver: " + FromUtf8(dll->problem()) + L"\n");
        return ExitDriverMissing;
    }
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(dll->module(), path, MAX_PATH);
    // A length of 0 is a failure and MAX_PATH a cut-off path; both fall back to the name given in
    // the options.
    const std::wstring file = length > 0 && length < MAX_PATH ? std::wstring(path, length) : options.driver;
    const std::wstring version = FileVersion(file);
    out.write(L"driver " + (version.empty() ? std::wstring(L"without a version resource") : version) + L", " + file +
              L"\n");
    return ExitSuccess;
}

}  // namespace odoquery
