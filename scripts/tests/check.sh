# The scripts' tests: named checks, counted, and the summary that ends a
# test. Sourced by the tests in this directory.
passed=0
failed=0
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
summary() {  # the counts; fails when a check did
  echo "$passed passed, $failed failed"
  [[ $failed -eq 0 ]]
}
