#!/usr/bin/env bash
# Builds the app's Debian package from a finished build tree, unpacks it into a temporary root
# and checks what a user's machine gets: the program, its .desktop entry and icon where the
# desktop finds them, dependencies this kind of machine has, and a program that starts.
#   package_check.sh BUILD_DIR CPACK
set -euo pipefail
build=${1:?build dir}; cpack=${2:?cpack command}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_check: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
shopt -s nullglob
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 ]] || fail "expected one .deb, found ${#debs[@]}"
deb=${debs[0]}
echo "package_check: built $(basename "$deb")"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/lumar_modulo_contratos \
         usr/share/applications/lumar_modulo_contratos.desktop \
         usr/share/icons/hicolor/256x256/apps/lumar_modulo_contratos.png; do
  [[ -f $root/$f ]] || fail "missing /$f in the package"
done
[[ -x $root/usr/bin/lumar_modulo_contratos ]] || fail "the program is not executable"
desktop-file-validate "$root/usr/share/applications/lumar_modulo_contratos.desktop" \
  || fail "the .desktop entry does not validate"
file -b "$root/usr/share/icons/hicolor/256x256/apps/lumar_modulo_contratos.png" | grep -q '256 x 256' \
  || fail "the icon is not 256x256"
# An installed program must not look for libraries in the build tree.
if readelf -d "$root/usr/bin/lumar_modulo_contratos" | grep -Eq 'R(UN)?PATH'; then
  fail "the installed program carries an RPATH/RUNPATH"
fi

# Every dependency the package declares is met by a package this machine has, at the version
# asked for (alternatives: any one). On a machine with more than one architecture a package
# can be there twice; the native one counts. A virtual package (an ABI version) is met by an
# installed package that provides it, at the version it provides.
provided_version() {  # provided_version name: the version an installed package provides it at
  dpkg-query -W -f='${Status}|${Provides}\n' 2>/dev/null | grep '^install ok installed|' | cut -d'|' -f2 \
    | tr ',' '\n' | sed -nE "s/^[[:space:]]*$1[[:space:]]*\(=[[:space:]]*([^)[:space:]]+)\).*/\1/p" | head -n1
}
satisfied() {  # satisfied "name (op version)"
  local name op version installed
  name=$(sed -E 's/\(.*\)//; s/[[:space:]]//g' <<<"$1")
  installed=$(dpkg-query -W -f='${Status} ${Version}\n' "$name:$(dpkg --print-architecture)" 2>/dev/null \
              || dpkg-query -W -f='${Status} ${Version}\n' "$name" 2>/dev/null) || installed=
  installed=$(grep -m1 '^install ok installed ' <<<"$installed" | awk '{print $4}')
  [[ -n $installed ]] || installed=$(provided_version "$name")
  [[ -n $installed ]] || return 1
  local constraint='\(([<>=]+)[[:space:]]*([^)[:space:]]+)\)'
  if [[ $1 =~ $constraint ]]; then
    op=${BASH_REMATCH[1]}; version=${BASH_REMATCH[2]}
    case $op in '>=') op=ge ;; '<=') op=le ;; '>>') op=gt ;; '<<') op=lt ;; '=') op=eq ;; esac
    dpkg --compare-versions "$installed" "$op" "$version" || return 1
  fi
}
depends=$(dpkg-deb -f "$deb" Depends)
[[ -n $depends ]] || fail "the package declares no dependencies"
# The exact Qt ABI it was built against, never "this or newer".
for abi in qt6-declarative-abi qt6-base-abi; do
  grep -Eq "(^|, )$abi \(= [0-9.]+\)" <<<"$depends" || fail "the package does not depend on the exact $abi"
done
IFS=',' read -ra groups <<<"$depends"
for group in "${groups[@]}"; do
  ok=
  IFS='|' read -ra alternatives <<<"$group"
  for alt in "${alternatives[@]}"; do
    if satisfied "$alt"; then ok=1; break; fi
  done
  [[ -n $ok ]] || fail "dependency not met on this machine: $group"
done

# The unpacked program starts and prints its options without a display.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/lumar_modulo_contratos" --help) \
  || fail "the program did not start with --help"
for option in --baseApiRestSite --baseApiRestPort --baseURLDocuments --preferences-file \
              LUMAR_BASE_API_REST_SITE --help; do
  grep -q -- "$option" <<<"$out" || fail "--help does not mention $option"
done
echo "package_check: $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version) installs and starts"
