#!/usr/bin/env bash
# Checks of the manual pages, of `cmake --install` and of the Debian package.
#   packaging_test.sh CHECK SOURCE_DIR BUILD_DIR
# Exits 77 (skipped) when a tool the check needs is missing. The checks that install or
# package do it from a build tree of their own, never from BUILD_DIR.
#   completion: where each shell finds the installed completion, as quorvexcfg(1) says: by
#   itself where that is so, and after the setting the page gives where it is not.
set -euo pipefail
source "$(dirname "$0")/skip.sh"
check=$1
source_dir=$2
build_dir=$3
page=$build_dir/doc/quorvexcfg.1
# Every manual page, as SECTION NAME.
pages=("1 quorvexcfg" "5 quorvexcfg-accounts" "7 quorvexcfg-security")

need() { command -v "$1" >/dev/null || skip "needs $1"; }
source "$(dirname "$0")/scratch.sh"

# Every fixed message the program can print, from its table of them, without line ends.
messages() {
  sed -n '/^namespace message {/,/^}/s/^constexpr const char\* [a-z_]* = "\(.*\)\\n";$/\1/p' \
    "$source_dir/src/commands.cpp"
}

# A build tree of the check's own, $own, for the checks that install or package: cmake
# --install and cpack write the list of what they installed into the tree they install
# from, and the tree under test keeps the install_manifest.txt that its user's uninstall
# reads.
own_configure() {  # settings for the tree, if any
  own=$scratch/build
  cmake -S "$source_dir" -B "$own" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
}
own_build() {  # settings for the tree, if any
  own_configure "$@"
  cmake --build "$own" -j 2 >/dev/null
}

# The page as man shows it, one line per paragraph-ish run of text, hyphenation off.
rendered() { MANWIDTH=1000 MAN_KEEP_FORMATTING= man --no-hyphenation -l "$1" 2>/dev/null | col -b; }

# man, looking in the man folder given alone, opens each page there: its first line is the
# page's own heading, and it names the page in NAME.
check_man_opens_each_page() {  # man folder
  local section name heading
  for entry in "${pages[@]}"; do
    read -r section name <<<"$entry"
    heading=$(MANPATH=$1 MANWIDTH=1000 MAN_KEEP_FORMATTING= man "$section" "$name" 2>&1 | col -b) ||
      { echo "man $section $name: $heading"; return 1; }
    [[ $(head -n 1 <<<"$heading") == "${name^^}($section)"* ]] &&
      grep -q "^ *$name - " <<<"$heading" ||
      { echo "man $section $name does not open the page:"; head -n 5 <<<"$heading"; return 1; }
  done
}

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
    # Each page in both its registers: Linux's, and the Windows zip's, which is rendered as
    # ASCII text, where a character that ASCII lacks is a warning too.
    need groff
    for entry in "${pages[@]}"; do
      read -r section name <<<"$entry"
      for form in "-rwindows=0" "-rwindows=1 -Tascii"; do
        # shellcheck disable=SC2086 # form is two options
        warnings=$(groff -man -ww -z $form "$build_dir/doc/$name.$section" 2>&1)
        [ -z "$warnings" ] || { echo "$name.$section, $form:"; echo "$warnings"; exit 1; }
      done
    done
    ;;
  messages)
    need man
    check_page_text "$(rendered "$page")"
    ;;
  install)
    need man
    own_build
    cmake --install "$own" --prefix "$scratch/prefix" >/dev/null
    mkdir "$scratch/empty"
    out=$(cd "$scratch/empty" && "$scratch/prefix/bin/quorvexcfg" show)
    [ -z "$out" ] && [ -z "$(ls -A "$scratch/empty")" ] ||
      { echo "installed show printed or created something"; exit 1; }
    for file in doc/quorvexcfg/README.md doc/quorvexcfg/LICENSE doc/quorvexcfg/accounts-vectors.txt \
        bash-completion/completions/quorvexcfg zsh/vendor-completions/_quorvexcfg \
        fish/vendor_completions.d/quorvexcfg.fish; do
      [ -f "$scratch/prefix/share/$file" ] || { echo "no share/$file"; exit 1; }
    done
    [ ! -e "$scratch/prefix/share/lintian" ] || { echo "installed the Debian-only lintian override"; exit 1; }
    check_page_text "$(rendered "$scratch/prefix/share/man/man1/quorvexcfg.1.gz")"
    check_man_opens_each_page "$scratch/prefix/share/man" || exit 1
    # The uninstall that README gives: the manifest names every file installed, so that
    # removing them leaves only the folders the install made.
    installed=$(find "$scratch/prefix" ! -type d | LC_ALL=C sort)
    [ "$installed" = "$(LC_ALL=C sort "$own/install_manifest.txt")" ] ||
      { echo "install_manifest.txt does not list what was installed"; exit 1; }
    xargs -d '\n' rm -f -- <"$own/install_manifest.txt"
    left=$(find "$scratch/prefix" ! -type d)
    [ -z "$left" ] || { echo "left after the uninstall:"; echo "$left"; exit 1; }
    ;;
  tool_only)
    # A build of the tool alone, as CONTRIBUTING.md gives it, is enough for an install: every manual
    # page in the sources is built with it and installed in its section.
    need gzip
    own_configure
    cmake --build "$own" -j 2 --target quorvexcfg >/dev/null
    DESTDIR=$scratch/root cmake --install "$own" --prefix /usr >/dev/null
    pages=0
    for source in "$source_dir"/doc/*.[1-9].in; do
      page=$(basename "$source" .in)
      installed=$scratch/root/usr/share/man/man${page##*.}/$page.gz
      gzip -t "$installed" 2>/dev/null || { echo "the install lacks $page"; exit 1; }
      pages=$((pages + 1))
    done
    [ "$pages" -gt 0 ] || { echo "found no manual page in the sources"; exit 1; }
    ;;
  debian)
    need dpkg-deb
    maintainer="Test Maintainer <test@quorvexcfg.invalid>"
    homepage=https://test.quorvexcfg.invalid/home/
    own_build -DQUORVEXCFG_MAINTAINER="$maintainer" -DQUORVEXCFG_HOMEPAGE="$homepage"
    # Making the package after an install leaves the install's manifest as it was.
    cmake --install "$own" --prefix "$scratch/prefix" >/dev/null
    manifest=$(cat "$own/install_manifest.txt")
    (cd "$scratch" && cpack -G DEB --config "$own/CPackConfig.cmake" >/dev/null)
    [ "$(cat "$own/install_manifest.txt")" = "$manifest" ] ||
      { echo "cpack rewrote install_manifest.txt, which an uninstall reads"; exit 1; }
    deb=$(ls "$scratch"/quorvexcfg_*_*.deb)
    dpkg-deb -x "$deb" "$scratch/root"
    for file in usr/bin/quorvexcfg usr/share/man/man1/quorvexcfg.1.gz \
        usr/share/man/man5/quorvexcfg-accounts.5.gz usr/share/man/man7/quorvexcfg-security.7.gz \
        usr/share/doc/quorvexcfg/README.md usr/share/doc/quorvexcfg/copyright \
        usr/share/doc/quorvexcfg/accounts-vectors.txt \
        usr/share/doc/quorvexcfg/changelog.gz usr/share/lintian/overrides/quorvexcfg \
        usr/share/bash-completion/completions/quorvexcfg \
        usr/share/zsh/vendor-completions/_quorvexcfg \
        usr/share/fish/vendor_completions.d/quorvexcfg.fish; do
      [ -f "$scratch/root/$file" ] || { echo "the package lacks $file"; exit 1; }
    done
    [ "$(dpkg-deb --field "$deb" Section)" = utils ] || { echo "section is not utils"; exit 1; }
    if command -v man >/dev/null; then
      check_man_opens_each_page "$scratch/root/usr/share/man" || exit 1
    fi
    # The maintainer and the home page as the tree's settings give them.
    [ "$(dpkg-deb --field "$deb" Maintainer)" = "$maintainer" ] &&
      [ "$(dpkg-deb --field "$deb" Homepage)" = "$homepage" ] ||
      { echo "the package does not name the maintainer and home page set"; exit 1; }
    # Stripped, the packaged program keeps the headers of its hardening.
    if command -v readelf >/dev/null; then
      source "$source_dir/tests/hardening.sh"
      elf_headers_hardened "$scratch/root/usr/bin/quorvexcfg" static
    fi
    mkdir "$scratch/empty"
    status=0
    out=$(cd "$scratch/empty" && "$scratch/root/usr/bin/quorvexcfg" show) || status=$?
    [ "$status" = 0 ] && [ -z "$out" ] || { echo "packaged show: status $status, '$out'"; exit 1; }
    if command -v lintian >/dev/null; then
      lintian --fail-on error,warning "$deb"
    fi
    ;;
  reproducible)
    # Two builds of the Debian package from one commit, in two trees, a second apart, are
    # the same to the byte; every file in it has the time of the last commit, or of the
    # changelog's latest entry outside a checkout, or SOURCE_DATE_EPOCH where that is set;
    # and its folders are rwxr-xr-x whatever the umask of the build.
    need dpkg-deb
    unset SOURCE_DATE_EPOCH
    umask 022
    package() {  # tree, folder to make it in, then settings for cpack's environment
      local tree=$1 folder=$2
      shift 2
      mkdir "$folder"
      (cd "$folder" && env "$@" cpack -G DEB --config "$tree/CPackConfig.cmake" >/dev/null)
      deb=$(ls "$folder"/quorvexcfg_*_*.deb)
    }
    times() {  # each file's time in the package, as seconds since 1970, one a line
      dpkg-deb --fsys-tarfile "$1" | TZ=UTC0 tar -tv --full-time |
        while read -r _ _ _ day time _; do date -u -d "$day $time" +%s; done | sort -u
    }
    changelog_date() {  # the date of the latest entry in the changelog, in seconds
      date -u -d "$(sed -n 's/^ -- .*  //p' "$1" | head -n 1)" +%s
    }
    own_build
    first=$own
    package "$first" "$scratch/first"
    first_deb=$deb
    own=$scratch/build2
    cmake -S "$source_dir" -B "$own" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    sleep 1
    cmake --build "$own" -j 2 >/dev/null
    package "$own" "$scratch/second"
    cmp "$first_deb" "$deb" || { echo "two builds of the package differ"; exit 1; }
    commit_time=$(git -C "$source_dir" log -1 --format=%ct -- . 2>/dev/null) ||
      commit_time=""
    [ -n "$commit_time" ] || commit_time=$(changelog_date "$source_dir/doc/changelog.in")
    [ "$(times "$deb")" = "$commit_time" ] ||
      { echo "the package's times are not $commit_time:"; times "$deb"; exit 1; }
    package "$own" "$scratch/dated" SOURCE_DATE_EPOCH=1234567890
    [ "$(times "$deb")" = 1234567890 ] ||
      { echo "the package's times are not SOURCE_DATE_EPOCH's:"; times "$deb"; exit 1; }
    (umask 077 && package "$own" "$scratch/private")
    deb=$(ls "$scratch/private"/quorvexcfg_*_*.deb)
    dpkg-deb --fsys-tarfile "$first_deb" >"$scratch/first.tar"
    dpkg-deb --fsys-tarfile "$deb" >"$scratch/private.tar"
    cmp -s "$scratch/first.tar" "$scratch/private.tar" ||
      { echo "a build under umask 077 packages other files or modes"; exit 1; }
    # Outside a checkout, the changelog's date.
    mkdir -p "$scratch/tarball/cmake" "$scratch/tarball/doc"
    cp "$source_dir/cmake/source_date.cmake" "$scratch/tarball/cmake/"
    cp "$source_dir/doc/changelog.in" "$scratch/tarball/doc/"
    [ "$(cmake -P "$scratch/tarball/cmake/source_date.cmake")" = \
      "$(changelog_date "$source_dir/doc/changelog.in")" ] ||
      { echo "outside a checkout the time is not the changelog's"; exit 1; }
    ;;
  completion)
    bash_completion=/usr/share/bash-completion/bash_completion
    for shell in bash zsh fish; do need "$shell"; done
    [ -f "$bash_completion" ] || skip "needs the bash-completion package"
    # Whether each shell, set up as given, loads the completion installed under a prefix:
    # the one installed there, not another copy it finds first, such as the Debian
    # package's under /usr, so that what is installed on the machine changes nothing.
    # Each shell's whole answer is taken before it is searched: grep -q leaving at the first
    # match would make a shell that still writes fail, and the check with it (pipefail).
    bash_loads() {  # prefix, XDG_DATA_DIRS or nothing
      local said
      said=$(env ${2:+XDG_DATA_DIRS=$2} bash --norc --noprofile -c \
        'source "$1"; __load_completion quorvexcfg && complete -p quorvexcfg &&
         shopt -s extdebug && declare -F _quorvexcfg' _ "$bash_completion") || return 1
      grep -q -- '-F _quorvexcfg quorvexcfg' <<<"$said" &&
        [ "$(sed -n 's/^_quorvexcfg [0-9]* //p' <<<"$said")" = \
          "$1/share/bash-completion/completions/quorvexcfg" ]
    }
    zsh_loads() {  # prefix, the folder put in front of fpath or nothing
      local offered from
      offered=$(zsh -f "$source_dir/tests/zsh_complete.zsh" "${2:-/nonexistent}" "quorvexcfg ") ||
        return 1
      from=$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz +X _quorvexcfg &&
        print -r -- $functions_source[_quorvexcfg]' _ "${2:-/nonexistent}" 2>/dev/null) || return 1
      grep -q '^<remove>$' <<<"$offered" &&
        [ "$from" = "$1/share/zsh/vendor-completions/_quorvexcfg" ]
    }
    fish_loads() {  # prefix, XDG_DATA_DIRS or nothing, fish commands to run first
      # fish looks for the completion of a command that is on PATH only; the file it loaded
      # is the one its functions come from.
      local offered
      offered=$(env PATH="$1/bin:$PATH" ${2:+XDG_DATA_DIRS=$2} fish -c "$3; complete -C 'quorvexcfg '
        for f in (functions --all --names | string match -- '__quorvexcfg_*')
          echo from (functions --details \$f)
        end") || return 1
      grep -q '^remove' <<<"$offered" &&
        [ "$(sed -n 's/^from //p' <<<"$offered" | sort -u)" = \
          "$1/share/fish/vendor_completions.d/quorvexcfg.fish" ]
    }
    failed=0
    claim() {  # what quorvexcfg(1) says, then the check of it
      local said=$1
      shift
      "$@" || { echo "not so: $said"; failed=1; }
    }
    denial() {  # what quorvexcfg(1) says does not happen, then the check that would show it
      local said=$1
      shift
      ! "$@" || { echo "not so: $said"; failed=1; }
    }
    prefix=$scratch/prefix
    own_build
    cmake --install "$own" --prefix "$prefix" >/dev/null
    claim "bash finds it under another prefix that XDG_DATA_DIRS names" \
      bash_loads "$prefix" "$prefix/share:/usr/local/share:/usr/share"
    denial "bash needs XDG_DATA_DIRS for another prefix" bash_loads "$prefix" ""
    claim "zsh finds it after fpath+=(PREFIX/share/zsh/vendor-completions)" \
      zsh_loads "$prefix" "$prefix/share/zsh/vendor-completions"
    claim "fish finds it under another prefix that XDG_DATA_DIRS names" \
      fish_loads "$prefix" "$prefix/share:/usr/share" true
    claim "fish finds it after set -p fish_complete_path" \
      fish_loads "$prefix" "" "set -p fish_complete_path $prefix/share/fish/vendor_completions.d"
    denial "fish needs one or the other for another prefix" fish_loads "$prefix" "" true
    # Under /usr, where the Debian package puts it, each shell looks by itself.
    claim "bash looks in /usr/share/bash-completion/completions by itself" \
      grep -q 'XDG_DATA_DIRS:-/usr/local/share:/usr/share' "$bash_completion"
    claim "zsh looks in /usr/share/zsh/vendor-completions by itself" \
      zsh -fc '(( ${fpath[(I)/usr/share/zsh/vendor-completions]} ))'
    claim "fish looks in /usr/share/fish/vendor_completions.d by itself" \
      fish -c 'contains /usr/share/fish/vendor_completions.d $fish_complete_path'
    # A real install into /usr/local, in a mount namespace of the check's own so that the
    # machine's /usr/local is not touched (root only).
    if [ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null; then
      export -f bash_loads zsh_loads fish_loads
      export bash_completion source_dir
      unshare -m --propagation private bash -c '
        set -e
        mount -t tmpfs quorvexcfg-test /usr/local
        cmake --install "$1" --prefix /usr/local >/dev/null
        failed=0
        bash_loads /usr/local "" || { echo "not so: bash finds it under /usr/local by itself"; failed=1; }
        ! zsh_loads /usr/local "" || { echo "not so: zsh needs fpath under /usr/local"; failed=1; }
        zsh_loads /usr/local /usr/local/share/zsh/vendor-completions ||
          { echo "not so: zsh finds it under /usr/local after fpath+="; failed=1; }
        ! fish_loads /usr/local "" true ||
          { echo "not so: fish needs XDG_DATA_DIRS under /usr/local"; failed=1; }
        fish_loads /usr/local /usr/local/share:/usr/share true ||
          { echo "not so: fish finds it under /usr/local when XDG_DATA_DIRS names it"; failed=1; }
        exit "$failed"' _ "$own" || failed=1
    else
      echo "(the install into /usr/local needs root and unshare; not tried)"
    fi
    [ "$failed" = 0 ] || exit 1
    ;;
  *)
    echo "unknown check $check"
    exit 2
    ;;
esac
echo "$check: ok"
