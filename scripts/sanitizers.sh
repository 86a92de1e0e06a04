# Sanitizer settings shared by the scripts that run sanitizer builds (sourced).
# Exit codes of sanitizer findings differ from the engine's own (0, 1), so that
# tests notice them in the games they start.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# intercept_tls_get_addr=0: this GCC's leak checker guesses the size of a
# thread's dynamic TLS block from a header that glibc no longer writes, and
# when the block happens to start 16 bytes into a page it reads garbage and
# crashes at exit (seen with Mesa loaded). Those blocks are heap blocks that
# the thread's DTV points to, so the leak check still reaches them.
export ASAN_OPTIONS="exitcode=86:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=87"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
