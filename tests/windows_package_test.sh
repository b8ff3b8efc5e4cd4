#!/usr/bin/env bash
# The Windows zip holds the executable, the Windows README, the licence, the file format's
# test vectors and every manual page as text, with CR LF line ends, and the executable,
# hardened, needs no DLL beyond those Windows itself has; made twice, it is the same to the
# byte.
#   windows_package_test.sh BUILD_DIR
set -euo pipefail
build_dir=$(realpath "$1")
source "$(dirname "$0")/hardening.sh"
source "$(dirname "$0")/scratch.sh"
cd "$scratch"
cpack -G ZIP --config "$build_dir/CPackConfig.cmake" >/dev/null
zip=$(ls quorvexcfg-*-win64.zip)
cmake -E tar xf "$zip"
root=${zip%.zip}
pages=(quorvexcfg.txt quorvexcfg-accounts.txt quorvexcfg-security.txt)
for file in quorvexcfg.exe README.txt LICENSE accounts-vectors.txt "${pages[@]}"; do
  [ -f "$root/$file" ] || { echo "the zip lacks $file"; exit 1; }
done
[ ! -e "$root/README.md" ] || { echo "the zip holds the full README instead of the Windows one"; exit 1; }
grep -q "Accounts file is busy" "$root/quorvexcfg.txt" || { echo "the manual text is short"; exit 1; }
# The manual in its Windows form: Windows' lock named whole, and nothing of Linux's paths,
# bits, shells or root; no word broken with a hyphen across a line end.
manual=$(tr -d '\r' <"$root/quorvexcfg.txt")
grep -qF "lock the file accounts.lock beside it" <<<"$(tr -s ' \n' '  ' <<<"$manual")" ||
  { echo "the manual text does not name Windows' lock"; exit 1; }
linux_only='/usr/|/etc/|/proc/|/dev/|/tmp/|~/|umask|owner only|\<root\>|\<(bash|zsh|fish)\>|HISTCONTROL'
for page in "${pages[@]}"; do
  text=$(tr -d '\r' <"$root/$page")
  grep -q "^NAME" <<<"$text" || { echo "$page is no manual page"; exit 1; }
  if grep -nE "$linux_only" <<<"$text"; then echo "$page has Linux's own"; exit 1; fi
  if grep -nE '[[:alpha:]]-$' <<<"$text"; then echo "$page hyphenates"; exit 1; fi
done
grep -q "^quorvexcfg [0-9.]* for Windows" "$root/README.txt" || { echo "README.txt has no version"; exit 1; }
grep -q "PowerShell" "$root/README.txt" || { echo "README.txt says nothing of PowerShell"; exit 1; }
for text in README.txt LICENSE accounts-vectors.txt "${pages[@]}"; do
  if grep -qv $'\r$' "$root/$text"; then echo "$text has lines that do not end in CR LF"; exit 1; fi
done
pe_headers_hardened "$root/quorvexcfg.exe"
# advapi32.dll gives the stack protector's random canary.
dlls=$(x86_64-w64-mingw32-objdump -p "$root/quorvexcfg.exe" | sed -n 's/.*DLL Name: //p')
for dll in $dlls; do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | advapi32.dll | api-ms-win-*) ;;
    *) echo "needs $dll beside it"; exit 1 ;;
  esac
done
# Made again a second later, in another time zone, the zip is the same to the byte: every
# file has the time of the last commit, in UTC, and so has the header of the executable,
# which strip stamps.
sleep 1
mkdir again
(cd again && TZ=JST-9 cpack -G ZIP --config "$build_dir/CPackConfig.cmake" >/dev/null)
cmp -s "$zip" "again/$zip" || { echo "the zip made again differs"; exit 1; }
echo "windows package: $zip holds the tool, its docs, and needs only: $dlls"
