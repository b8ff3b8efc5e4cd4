# Sourced by the shell checks: skip() ends a check as skipped (exit 77), saying why, and
# notes the reason where ctest prints it after the run.
skip() {
  echo "Skipped: $1"
  if [ -n "${QUORVEXCFG_SKIP_LOG:-}" ]; then
    echo "${QUORVEXCFG_TEST_NAME:-$0}: $1" >>"$QUORVEXCFG_SKIP_LOG"
  fi
  exit 77
}
