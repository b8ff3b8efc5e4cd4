#!/usr/bin/env bash
# The built tool is hardened as distributions build their programs (tests/hardening.sh says
# what that means), and so is the Windows build when there is one.
#   hardening_test.sh TOOL LIBRARY STATIC CONFIG [WINDOWS_EXE]
# LIBRARY is the tool's own code, STATIC and CONFIG the build's QUORVEXCFG_STATIC and build
# type (fortify needs an optimised build). The Windows program is checked when it exists,
# with the library beside it. Exits 77 (skipped) without binutils' readelf and objdump.
set -euo pipefail
source "$(dirname "$0")/skip.sh"
source "$(dirname "$0")/hardening.sh"
tool=$1
library=$2
static=$3
config=$4
windows=${5:-}
command -v readelf >/dev/null && command -v objdump >/dev/null || skip "needs readelf and objdump (binutils)"

failed=0
case $static in ON | 1 | TRUE | YES) static=static ;; *) static='' ;; esac
case $config in Release | RelWithDebInfo | MinSizeRel) fortify=fortify ;; *) fortify='' ;; esac
elf_headers_hardened "$tool" "$static" || failed=1
elf_code_hardened "$tool" "$library" "$fortify" || failed=1
checked="$tool${static:+ (static)}${fortify:+ (fortified)}"
if [ -n "$windows" ] && [ -f "$windows" ]; then
  command -v x86_64-w64-mingw32-objdump >/dev/null || skip "needs x86_64-w64-mingw32-objdump"
  pe_headers_hardened "$windows" || failed=1
  pe_code_hardened "$windows" "$(dirname "$windows")/libquorvexcfg_parts.a" || failed=1
  checked="$checked and $windows"
fi
[ "$failed" = 0 ] || exit 1
echo "hardened: $checked"
