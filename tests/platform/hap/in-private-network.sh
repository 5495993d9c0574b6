#!/usr/bin/env bash
# Usage: in-private-network.sh PROGRAM [ARGS...]
# Runs PROGRAM in a private network namespace that has only a loopback interface, so the
# accessory under test and the controller talk over loopback and nothing else.
set -euo pipefail
if ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
  echo "hap-network: skipped: unshare or ip is not installed"
  exit 0
fi
# Root makes the namespace directly; anyone else through a user namespace of their own (which
# a chroot refuses, where root's way still works).
flags=-rn
if [ "$(id -u)" -eq 0 ]; then flags=-n; fi
if ! unshare "$flags" true 2>/dev/null; then
  echo "hap-network: skipped: this system does not allow a private network namespace"
  exit 0
fi
exec unshare "$flags" sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
