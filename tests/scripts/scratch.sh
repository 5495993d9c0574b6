# Sourced by the shell checks that start domivo: `work` is a scratch folder, `pid` the
# process they started (set it after starting one); both go when the script exits, however
# it exits. fail() says why and exits 1.
set -euo pipefail
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
