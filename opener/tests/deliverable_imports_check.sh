#!/usr/bin/env bash
# Reads the import table of the i686 QuonOpener.exe and fails on any DLL that is not a system
# DLL, and on WinINet, DbgHelp or oleacc (all loaded at run time from the system folder only).
# Also checks the image kind: PE32, GUI subsystem.
#   deliverable_imports_check.sh QuonOpener.exe
set -uo pipefail
exe=${1:?QuonOpener.exe}
objdump=i686-w64-mingw32-objdump
allowed=" advapi32.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll"
allowed+=" oleaut32.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll wintrust.dll msimg32.dll"
allowed+=" userenv.dll wtsapi32.dll secur32.dll rpcrt4.dll ntdll.dll "
dump=$("$objdump" -p "$exe") || { echo "cannot read $exe"; exit 1; }
fail=0
grep -q 'Magic[[:space:]]*010b' <<<"$dump" || { echo "not a PE32 image"; fail=1; }
grep -q 'Subsystem[[:space:]]*00000002' <<<"$dump" || { echo "not a GUI-subsystem program"; fail=1; }
mapfile -t dlls < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z')
[[ ${#dlls[@]} -gt 0 ]] || { echo "no import table found"; fail=1; }
for dll in "${dlls[@]}"; do
  case "$dll" in
    wininet.dll|dbghelp.dll|oleacc.dll) echo "imports $dll, which must be loaded at run time from the system folder"; fail=1 ;;
    *) [[ $allowed == *" $dll "* ]] || { echo "imports a non-system DLL: $dll"; fail=1; } ;;
  esac
done
echo "imports: ${dlls[*]}"
exit $fail
