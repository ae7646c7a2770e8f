#!/usr/bin/env bash
# Reads the import table of the i686 QuonOpener.exe and fails on any DLL that is not a KnownDLL:
# Windows loads a KnownDLL from the system folder whatever lies beside the program, but looks
# for any other imported DLL in the program's own folder (often Downloads) first, before any
# of the program's code runs. Everything else (WinINet, DbgHelp, WinTrust, Crypt32, ...) is
# loaded at run time from the system folder only. Also checks the image kind: PE32, GUI.
# The list is the KnownDLLs that Windows Vista to 11 all have (ntdll.dll is always mapped from
# the system folder), so the program stays safe on each system it supports.
#   deliverable_imports_check.sh QuonOpener.exe
set -uo pipefail
exe=${1:?QuonOpener.exe}
objdump=i686-w64-mingw32-objdump
allowed=" advapi32.dll clbcatq.dll comdlg32.dll gdi32.dll imagehlp.dll imm32.dll kernel32.dll msctf.dll"
allowed+=" msvcrt.dll normaliz.dll nsi.dll ntdll.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll setupapi.dll"
allowed+=" shell32.dll shlwapi.dll user32.dll wldap32.dll ws2_32.dll "
dump=$("$objdump" -p "$exe") || { echo "cannot read $exe"; exit 1; }
fail=0
grep -q 'Magic[[:space:]]*010b' <<<"$dump" || { echo "not a PE32 image"; fail=1; }
grep -q 'Subsystem[[:space:]]*00000002' <<<"$dump" || { echo "not a GUI-subsystem program"; fail=1; }
mapfile -t dlls < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z')
[[ ${#dlls[@]} -gt 0 ]] || { echo "no import table found"; fail=1; }
for dll in "${dlls[@]}"; do
  if [[ $allowed != *" $dll "* ]]; then
    echo "imports $dll, not a KnownDLL: it must be loaded at run time from the system folder"
    fail=1
  fi
done
echo "imports: ${dlls[*]}"
exit $fail
