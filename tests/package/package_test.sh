#!/usr/bin/env bash
# The package as a user unpacks it: laid out by `cmake --install` into a
# temporary folder (install), or made by CPack and unpacked (zip). Either way
# the folder holds the shipped files and nothing else, its texts have CRLF line
# ends, its modules import only system DLLs, and its odoquery, run from there,
# finds the driver and the driver's translations beside itself. The install
# case also builds a data object from the installed kit alone, as the kit's note
# says, as a DLL and as a local server, registers each and checks it with the
# installed odoquery.
#
#   package_test.sh install|zip BUILD_DIR OBJDUMP CXX WINDRES [OBJDUMP64]
#
# OBJDUMP64 reads the 64-bit sample server; without it the build made none, and
# the package holds none.
set -euo pipefail
mode=$1 build=$2 objdump=$3 cxx=$4 windres=$5 objdump64=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

case "$mode" in
  install)
    cmake --install "$build" --prefix "$work/installed" > "$work/log" || { cat "$work/log"; fail "cmake --install failed"; }
    folder=$work/installed
    ;;
  zip)
    (cd "$build" && cpack -G ZIP -B "$work/zip") > "$work/log" || { cat "$work/log"; fail "cpack failed"; }
    zip=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$work/log")
    [ "$(basename "$zip")" = "ovdb_odo-1.0.0-win32.zip" ] || fail "the package is \"$zip\""
    mkdir "$work/unpacked"
    (cd "$work/unpacked" && cmake -E tar xf "$zip")
    top=$(cd "$work/unpacked" && ls -A)
    [ "$top" = "ovdb_odo-1.0.0-win32" ] || fail "the ZIP unpacks to \"$top\", not to one folder ovdb_odo-1.0.0-win32"
    folder=$work/unpacked/$top
    ;;
  *) fail "usage: $0 install|zip BUILD_DIR OBJDUMP CXX WINDRES" ;;
esac

# The layout, file for file.
(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$work/layout"
if [ -n "$objdump64" ]; then
  cp "$here/layout.txt" "$work/expected"
else
  grep -vx 'odosample64.exe' "$here/layout.txt" > "$work/expected"
fi
if ! diff -u "$work/expected" "$work/layout" > "$work/diff"; then
  cat "$work/diff" >&2
  fail "the $mode layout is not the expected one (- expected, + found)"
fi
echo "layout: the $(wc -l < "$work/layout") expected files"

# The texts are read on Windows, in editors that want CRLF line ends; their
# sources keep LF. Each line of every text ends in CR LF, the last one too.
texts=$(cd "$folder" && find . -type f \( -name '*.txt' -o -name '*.md' \) | sed 's|^\./||' | LC_ALL=C sort)
[ -n "$texts" ] || fail "the $mode folder holds no text"
for text in $texts; do
  tr -d '\r' < "$folder/$text" | sed 's/$/\r/' | cmp -s - "$folder/$text" \
    || fail "$text does not end every line with CR LF"
done
echo "texts: $(echo $texts) end their lines with CR LF"

# A module that needs the compiler's runtime DLLs would not load on a machine
# without them.
imports_only_system_dlls() {
  if "$1" -p "$folder/$2" | grep -iE 'DLL Name: *lib(stdc\+\+|gcc|winpthread)'; then
    fail "$2 imports a runtime DLL"
  fi
}
for module in ovdb_odo.dll odosample.dll odosample.exe odobridge.dll odoquery.exe; do
  imports_only_system_dlls "$objdump" "$module"
done
[ -z "$objdump64" ] || imports_only_system_dlls "$objdump64" odosample64.exe

# odoquery from the folder: the German message needs the driver beside it and de\ beside that.
run() { "$root/tools/wine-run" "$folder/odoquery.exe" "$@"; }
status=0
run --lang de-DE No.Such.Object > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 4 ] || fail "odoquery --lang de-DE No.Such.Object exited $status: $(cat "$work/err")"
diff <(tr -d '\r' < "$work/err") "$root/tests/odoquery/golden/fail_progid_de.txt" \
  || fail "the installed odoquery did not give the German could-not-create message"
# And the driver beside it reaches the registered sample.
run --fields OdoSample.Orders > "$work/out" || fail "odoquery --fields OdoSample.Orders failed"
diff <(tr -d '\r' < "$work/out") "$root/tests/odoquery/golden/orders_fields.txt" \
  || fail "the installed odoquery gave another field list"
echo "odoquery runs from the $mode folder and finds the driver and its translations"

[ "$mode" = install ] || exit 0

# A data object from the installed kit, with the command of its note.
cat > "$work/tiny.cpp" <<'CPP'
#include "object/odokit/odokit.h"

namespace {

const odokit::Column kColumns[] = {{L"Number", VT_I4}};

HRESULT Value(LONG row, LONG, VARIANT* value)
{
    V_VT(value) = VT_I4;
    V_I4(value) = row + 1;
    return S_OK;
}

const odokit::Table kTable = odokit::TableOf(kColumns, 3, Value);
const odokit::Class kClasses[] = {
    {{0x3c0a4a52, 0x6f0e, 0x4b8e, {0x9d, 0x61, 0x2a, 0x7e, 0x51, 0x0c, 0x44, 0x19}}, L"OdoPackageTest.Tiny",
     L"Package test", &kTable},
};

}  // namespace

ODOKIT_SERVER(kClasses)
CPP
kit=$folder/kit
(cd "$work" && "$windres" -I"$kit" "$kit/object/odokit/odokit.rc" -O coff -o odokit_rc.o) \
  || fail "the installed kit's resource does not compile"
"$cxx" -std=c++17 -shared -static -I"$kit" "$work/tiny.cpp" \
  "$kit/object/odokit/odokit.cpp" "$kit/object/odokit/registrar.cpp" \
  "$work/odokit_rc.o" "$kit/object/odokit/odokit.def" -Wl,--kill-at -lole32 -loleaut32 -luuid -o "$work/tiny.dll" \
  || fail "the installed kit does not build a data object"
exports=$("$objdump" -p "$work/tiny.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -oE 'Dll[A-Za-z]+' | sort | tr '\n' ' ')
[ "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ] \
  || fail "the kit's DLL exports \"$exports\""
echo "the installed kit builds a data object that exports the four server functions"

# Registered, it joins the servers that carry the type library, the installed
# odoquery finds it clean, and unregistered it leaves the list again.
tiny=$(WINEDEBUG=-all winepath -w "$work/tiny.dll")
servers='HKCR\TypeLib\{17DDD79B-0922-4383-AE38-4AC5C9F0EFB1}\1.1\KitServers\win32'
"$root/tools/wine-run" regsvr32 /s "$tiny" || fail "regsvr32 refused the kit's DLL"
trap '"$root/tools/wine-run" regsvr32 /s /u "$tiny" || true; rm -rf "$work"' EXIT
"$root/tools/wine-run" reg query "$servers" 2>/dev/null | tr -d '\r' | grep -qF "$tiny" \
  || fail "the kit's DLL is not listed under $servers"
run --check OdoPackageTest.Tiny > "$work/out" 2>&1 || { cat "$work/out"; fail "odoquery --check OdoPackageTest.Tiny failed"; }
"$root/tools/wine-run" regsvr32 /s /u "$tiny" || fail "regsvr32 /u refused the kit's DLL"
if "$root/tools/wine-run" reg query "$servers" 2>/dev/null | tr -d '\r' | grep -qF "$tiny"; then
  fail "the kit's DLL is still listed under $servers"
fi
echo "the kit's DLL registers, checks clean through the installed odoquery, and unregisters"

# The same table served by a local server from the installed kit, with the
# command of its note: an EXE of the windows subsystem, with localserver.cpp,
# whose class reads in blocks through the kit's bridge, built beside it from
# the kit with the note's command too.
sed -e 's/OdoPackageTest.Tiny"/OdoPackageTest.TinyServer"/' \
    -e 's/{0x3c0a4a52, 0x6f0e, 0x4b8e, {0x9d, 0x61, 0x2a, 0x7e, 0x51, 0x0c, 0x44, 0x19}}/{0x8d1a9c3c, 0x6792, 0x4bc4, {0x83, 0x8d, 0x10, 0x6c, 0x13, 0x6d, 0xe1, 0x9b}}/' \
    -e 's/L"Package test", &kTable}/L"Package test", \&kTable, 1, L"Both", odokit::Reads::InBlocks}/' \
    -e 's/^ODOKIT_SERVER(kClasses)$/ODOKIT_LOCAL_SERVER(kClasses)/' "$work/tiny.cpp" > "$work/tinyserver.cpp"
grep -q 'ODOKIT_LOCAL_SERVER' "$work/tinyserver.cpp" && grep -q 'Reads::InBlocks' "$work/tinyserver.cpp" \
  || fail "the local server's source was not made"
"$cxx" -std=c++17 -shared -static -s -I"$kit" "$kit/object/odokit/bridgedll.cpp" "$kit/object/odokit/bridge.cpp" \
  "$kit/object/odokit/bridge.def" -Wl,--kill-at -lole32 -loleaut32 -luuid -o "$work/odobridge.dll" \
  || fail "the installed kit does not build the bridge"
exports=$("$objdump" -p "$work/odobridge.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -oE 'Dll[A-Za-z]+' | sort | tr '\n' ' ')
[ "$exports" = "DllCanUnloadNow DllGetClassObject " ] || fail "the kit's bridge exports \"$exports\""
"$cxx" -std=c++17 -mwindows -static -I"$kit" "$work/tinyserver.cpp" \
  "$kit/object/odokit/odokit.cpp" "$kit/object/odokit/registrar.cpp" "$kit/object/odokit/localserver.cpp" \
  "$work/odokit_rc.o" -lole32 -loleaut32 -luuid -lshell32 -o "$work/tinyserver.exe" \
  || fail "the installed kit does not build a local server"
subsystem=$("$objdump" -p "$work/tinyserver.exe" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p')
[ "$subsystem" = "(Windows GUI)" ] || fail "the kit's local server is a program of the subsystem $subsystem"
tinyserver=$(WINEDEBUG=-all winepath -w "$work/tinyserver.exe")
"$root/tools/wine-run" "$tinyserver" /RegServer || fail "the kit's local server refused /RegServer"
trap '"$root/tools/wine-run" "$tinyserver" /UnregServer || true; "$root/tools/wine-run" regsvr32 /s /u "$tiny" || true; rm -rf "$work"' EXIT
"$root/tools/wine-run" reg query "$servers" 2>/dev/null | tr -d '\r' | grep -qF "$tinyserver" \
  || fail "the kit's local server is not listed under $servers"
bridge=$(WINEDEBUG=-all winepath -w "$work/odobridge.dll")
"$root/tools/wine-run" reg query 'HKCR\CLSID\{8D1A9C3C-6792-4BC4-838D-106C136DE19B}\InprocServer32' /ve 2>/dev/null \
  | tr -d '\r' | grep -qiF "$bridge" || fail "the kit's local server does not name the bridge beside it"
run --check OdoPackageTest.TinyServer > "$work/out" 2>&1 \
  || { cat "$work/out"; fail "odoquery --check OdoPackageTest.TinyServer failed"; }
"$root/tools/wine-run" "$tinyserver" /UnregServer || fail "the kit's local server refused /UnregServer"
if "$root/tools/wine-run" reg query "$servers" 2>/dev/null | tr -d '\r' | grep -qF "$tinyserver"; then
  fail "the kit's local server is still listed under $servers"
fi
echo "the kit's local server and its bridge build, register, check clean through the installed odoquery, and unregister"
