# Sourced by the checks of built programs: whether each is hardened as distributions build
# theirs. Each check prints what is missing, one line each, and returns 1 when anything is.
# Stripping keeps the headers, so a packaged program gets the header checks; the code checks
# need the symbols of a program in its build tree and the library of the project's own code
# beside it, so that the C library's own protected functions count for nothing.

# What a Linux program's headers promise: loaded at a random address (type DYN), relocated
# data made read-only after start (GNU_RELRO) with every symbol bound first (BIND_NOW), a
# stack that cannot run code, and with "static", no loader and no shared library.
elf_headers_hardened() {  # program, "static" or nothing
  local program=$1 static=${2:-} missing=0 header segments dynamic stack
  header=$(readelf -hW "$program")
  segments=$(readelf -lW "$program")
  dynamic=$(readelf -dW "$program")
  grep -qE '^ *Type: +DYN ' <<<"$header" ||
    { echo "$program: not position-independent: $(grep -E '^ *Type:' <<<"$header" | tr -s ' ')"; missing=1; }
  grep -qE '^ *GNU_RELRO ' <<<"$segments" || { echo "$program: no GNU_RELRO segment"; missing=1; }
  grep -qE '\(FLAGS\) +.*\<BIND_NOW\>|\(FLAGS_1\) +Flags:.*\<NOW\>' <<<"$dynamic" ||
    { echo "$program: symbols not bound at start (no BIND_NOW)"; missing=1; }
  # Without a GNU_STACK segment the kernel gives an executable stack.
  stack=$(awk '$1 == "GNU_STACK" { print $7 }' <<<"$segments")
  [ "$stack" = RW ] || { echo "$program: stack is '${stack:-missing}', not RW"; missing=1; }
  if [ "$static" = static ]; then
    if grep -qE '^ *INTERP ' <<<"$segments" || grep -q '(NEEDED)' <<<"$dynamic"; then
      echo "$program: needs the loader or a shared library, not static"
      missing=1
    fi
  fi
  return "$missing"
}

# The functions of the project's own code among those of a program's disassembly that match a
# pattern of instructions: the names defined in the library, so that the C library's own
# protected functions count for nothing.
own_functions_with() {  # objdump, program, library, awk pattern of an instruction line
  comm -12 <("${1%objdump}nm" --defined-only --format=posix "$3" | awk '$2 ~ /^[Tt]$/ { print $1 }' |
               LC_ALL=C sort -u) \
           <("$1" -d --no-show-raw-insn "$2" |
               awk -v pattern="$4" '/^[0-9a-f]+ <[^>]*>:$/ { name = substr($2, 2, length($2) - 3) }
                                    $0 ~ pattern { print name }' | LC_ALL=C sort -u)
}

# What the compiler put into the project's own code: stack canaries, branch-target marks at
# function entries, probes of large stack frames, and with "fortify" the C library's
# bounds-checked calls.
elf_code_hardened() {  # program, library, "fortify" or nothing
  local program=$1 library=$2 fortify=${3:-} missing=0
  [ -n "$(own_functions_with objdump "$program" "$library" '<__stack_chk_fail(@plt)?>')" ] ||
    { echo "$program: no function of its own checks a stack canary (__stack_chk_fail)"; missing=1; }
  if [ "$fortify" = fortify ]; then
    [ -n "$(own_functions_with objdump "$program" "$library" \
             '(call|jmp) +[0-9a-f]+ <__[a-z0-9_]*[a-z0-9]_chk(@plt)?>')" ] ||
      { echo "$program: no function of its own calls a fortified C library function (__*_chk)"; missing=1; }
  fi
  # Only a frame larger than a page is probed, so some, not all, functions have probes.
  [ -n "$(own_functions_with objdump "$program" "$library" 'or[q]? +\$0x0,\(%rsp\)')" ] ||
    { echo "$program: no function of its own probes its stack frame (stack-clash protection)"; missing=1; }
  [ -n "$(own_functions_with objdump "$program" "$library" '^ *[0-9a-f]+:\tendbr64')" ] ||
    { echo "$program: no function of its own starts with a branch-target mark (endbr64)"; missing=1; }
  return "$missing"
}

# What a Windows program's headers promise: relocatable to a random address (DYNAMIC_BASE,
# with the relocations it needs for that kept) anywhere in 64 bits (HIGH_ENTROPY_VA), and
# data that cannot run (NX_COMPAT).
pe_headers_hardened() {  # program
  local program=$1 missing=0 headers flag
  headers=$(x86_64-w64-mingw32-objdump -p "$program")
  for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    sed -n '/^DllCharacteristics/,/^SizeOf/p' <<<"$headers" | grep -qw "$flag" ||
      { echo "$program: no $flag"; missing=1; }
  done
  grep -q 'Base Relocation Directory' <<<"$headers" ||
    { echo "$program: no relocations, so it cannot be moved to a random address"; missing=1; }
  return "$missing"
}

# The stack canaries of a Windows program's own code.
pe_code_hardened() {  # program, library
  [ -n "$(own_functions_with x86_64-w64-mingw32-objdump "$1" "$2" '<__stack_chk_fail>')" ] ||
    { echo "$1: no function of its own checks a stack canary (__stack_chk_fail)"; return 1; }
}
