#!/usr/bin/env bash
# Checks of the manual page, of `cmake --install` and of the Debian package.
#   packaging_test.sh CHECK SOURCE_DIR BUILD_DIR
# Exits 77 (skipped) when a tool the check needs is missing.
set -euo pipefail
source "$(dirname "$0")/skip.sh"
check=$1
source_dir=$2
build_dir=$3
page=$build_dir/doc/quorvexcfg.1

need() { command -v "$1" >/dev/null || skip "needs $1"; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Every fixed message the program can print: the texts given to fail, puts or returned as
# a refusal, without their line end.
messages() {
  grep -oE '(fail\(|puts\(|return )"[^"]+\\n"' "$source_dir/src/quorvexcfg.cpp" |
    sed -E 's/^[^"]*"//; s/\\n"$//' | sort -u
}

# The page as man shows it, one line per paragraph-ish run of text, hyphenation off.
rendered() { MANWIDTH=1000 MAN_KEEP_FORMATTING= man --no-hyphenation -l "$1" 2>/dev/null | col -b; }

# Every command, message and exit status must be on the rendered page.
check_page_text() {
  local text=$1 missing=0 item
  local -a items=("quorvexcfg add SERVER PORT USER PASSWORD [LIMIT]"
                  "quorvexcfg remove SERVER USER" "quorvexcfg show" "EXIT STATUS")
  mapfile -t -O "${#items[@]}" items < <(messages)
  [ "$(messages | wc -l)" -ge 10 ] || { echo "found too few messages in the source"; exit 1; }
  for item in "${items[@]}"; do
    grep -qF -- "$item" <<<"$text" || { echo "not on the page: $item"; missing=1; }
  done
  grep -qE '^ +0( |$)' <<<"$text" && grep -qE '^ +1( |$)' <<<"$text" ||
    { echo "exit statuses 0 and 1 are not listed"; missing=1; }
  return "$missing"
}

case $check in
  renders)
    need groff
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
    ;;
  messages)
    need man
    check_page_text "$(rendered "$page")"
    ;;
  install)
    need man
    cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
    mkdir "$scratch/empty"
    out=$(cd "$scratch/empty" && "$scratch/prefix/bin/quorvexcfg" show)
    [ -z "$out" ] && [ -z "$(ls -A "$scratch/empty")" ] ||
      { echo "installed show printed or created something"; exit 1; }
    for file in doc/quorvexcfg/README.md doc/quorvexcfg/LICENSE \
        bash-completion/completions/quorvexcfg zsh/vendor-completions/_quorvexcfg \
        fish/vendor_completions.d/quorvexcfg.fish; do
      [ -f "$scratch/prefix/share/$file" ] || { echo "no share/$file"; exit 1; }
    done
    [ ! -e "$scratch/prefix/share/lintian" ] || { echo "installed the Debian-only lintian override"; exit 1; }
    check_page_text "$(rendered "$scratch/prefix/share/man/man1/quorvexcfg.1.gz")"
    ;;
  debian)
    need dpkg-deb
    (cd "$scratch" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" >/dev/null)
    deb=$(ls "$scratch"/quorvexcfg_*_*.deb)
    dpkg-deb -x "$deb" "$scratch/root"
    for file in usr/bin/quorvexcfg usr/share/man/man1/quorvexcfg.1.gz \
        usr/share/doc/quorvexcfg/README.md usr/share/doc/quorvexcfg/copyright \
        usr/share/doc/quorvexcfg/changelog.gz usr/share/lintian/overrides/quorvexcfg \
        usr/share/bash-completion/completions/quorvexcfg \
        usr/share/zsh/vendor-completions/_quorvexcfg \
        usr/share/fish/vendor_completions.d/quorvexcfg.fish; do
      [ -f "$scratch/root/$file" ] || { echo "the package lacks $file"; exit 1; }
    done
    [ "$(dpkg-deb --field "$deb" Section)" = utils ] || { echo "section is not utils"; exit 1; }
    mkdir "$scratch/empty"
    status=0
    out=$(cd "$scratch/empty" && "$scratch/root/usr/bin/quorvexcfg" show) || status=$?
    [ "$status" = 0 ] && [ -z "$out" ] || { echo "packaged show: status $status, '$out'"; exit 1; }
    if command -v lintian >/dev/null; then
      lintian --fail-on error "$deb"
    fi
    ;;
  *)
    echo "unknown check $check"
    exit 2
    ;;
esac
echo "$check: ok"
