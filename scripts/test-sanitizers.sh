#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The suite under AddressSanitizer with UndefinedBehaviorSanitizer, and the threaded parts
# (kirveth-batch's workers, the window's presenter thread, the snapshot writer's thread) under
# ThreadSanitizer, both built with clang. Any report fails the test it happens in.
#
# The tests labelled slow (the full default series, 5,000,000 generations, several seconds
# each in a release build) are left out under the sanitizers: the same code paths run in every
# shorter series of the suite, and the unit stage covers the full one.
#
# Usage: test-sanitizers.sh [asan|tsan]... [CMAKE-ARGUMENTS]   (both stages when none is
# named; arguments that begin with -D go to every configure)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${KIRVETH_JOBS:-$(nproc)}
[ "$jobs" -gt 4 ] && jobs=4

stages=() cmake_args=()
for a in "$@"; do
  case "$a" in -D*) cmake_args+=("$a") ;; *) stages+=("$a") ;; esac
done
[ ${#stages[@]} -eq 0 ] && stages=(asan tsan)

supp="$root/tests/sanitizers/lsan.supp"
# Also for the build's own tools (the glyph baker runs while building).
export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0"

configure() {  # configure PRESET: build-asan/ or build-tsan/, flags from CMakePresets.json
  cmake --preset "$1" ${cmake_args[@]+"${cmake_args[@]}"} >/dev/null
}

# Each sanitizer's build and tests; the second runs even when the first failed.
run_asan() {
  configure asan &&
    cmake --build --preset asan -j "$jobs" >/dev/null &&
    echo "sanitizers: ASan+UBSan build $((SECONDS - start)) s" >&2 &&
    ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --preset asan -j "$jobs" -LE slow
}
run_tsan() {
  # Only what the batch, window, kit and program tests need (the kit's and the program's
  # take snapshots on the writer's thread); the other tests report themselves not built.
  configure tsan &&
    cmake --build --preset tsan -j "$jobs" \
          --target kirveth kirveth-batch batch_tests batch_program_tests window_probe x11_helper \
                   interrupt_when_shown x_error_probe kit_tests e2e_tests >/dev/null &&
    echo "sanitizers: TSan build $((SECONDS - start)) s" >&2 &&
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
      ctest --preset tsan -j "$jobs" -LE slow -E "_NOT_BUILT\$|^simd_test"
}

for stage in "${stages[@]}"; do
  case "$stage" in asan | tsan) ;; *)
    echo "test-sanitizers.sh: unknown stage '$stage' (asan or tsan)" >&2
    exit 2 ;;
  esac
done
failed=()
for stage in "${stages[@]}"; do
  start=$SECONDS
  if "run_$stage"; then
    echo "sanitizers: $stage passed in $((SECONDS - start)) s" >&2
  else
    echo "sanitizers: $stage FAILED after $((SECONDS - start)) s" >&2
    failed+=("$stage")
  fi
done
[ ${#failed[@]} -eq 0 ]
