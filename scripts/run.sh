#!/usr/bin/env bash
# Installs the packages, builds, starts the local search service (https://localhost:8443;
# its arguments are this script's, as in `run.sh --music ~/Music`; without --music it
# serves the user's music folder or the sample library) and then Vorel, which trusts the
# service's certificate authority in its state folder without any setup. The service
# stops when Vorel closes. When the service cannot start (its port is taken, say), this stops with
# the service's own message instead of starting Vorel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

service_log="$(mktemp)"
build/catalog/vorel-catalog "$@" 2> >(tee "$service_log" >&2) &
catalog=$!
trap 'kill "$catalog" 2>/dev/null; wait "$catalog" 2>/dev/null || true; rm -f "$service_log"' EXIT
# Ready once this very process says its first scan is done; whatever else may answer on
# its port does not count.
until grep -q "scan done" "$service_log"; do
  if ! kill -0 "$catalog" 2>/dev/null; then
    wait "$catalog" 2>/dev/null || true
    echo "run.sh: the search service did not start: $(tail -n 1 "$service_log")" >&2
    exit 1
  fi
  sleep 0.1
done
build/vorel
