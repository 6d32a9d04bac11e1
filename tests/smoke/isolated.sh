#!/usr/bin/env bash
# Runs the command in a network namespace of its own (no loopback server of this machine is
# reachable from it); where namespaces cannot be made, says so and runs it as it is.
set -euo pipefail
if unshare -n true 2>/dev/null; then
  exec unshare -n "$@"
fi
echo "isolated: no network namespace here; running without" >&2
exec "$@"
