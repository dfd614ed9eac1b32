#!/usr/bin/env bash
# Writes a certificate bundle for SSL_CERT_FILE: the system's trusted certificates
# followed by those of the given files, so that a program keeps trusting public hosts
# and also trusts, say, the local search service's own authority.
# Usage: trust-bundle.sh OUT FILE...
set -euo pipefail
if [ "$#" -lt 1 ]; then
  echo "usage: trust-bundle.sh OUT FILE..." >&2
  exit 2
fi
out="$1"
shift
system=""
for candidate in /etc/ssl/certs/ca-certificates.crt "$(openssl version -d | sed 's/^OPENSSLDIR: "\(.*\)"$/\1/')/cert.pem"; do
  if [ -s "$candidate" ]; then
    system="$candidate"
    break
  fi
done
if [ -z "$system" ]; then
  echo "trust-bundle.sh: no system certificate store found" >&2
  exit 1
fi
partial="$(mktemp "$out.XXXXXX")"
trap 'rm -f "$partial"' EXIT
for file in "$system" "$@"; do
  cat "$file" >>"$partial"
  # Each file ends its last line, so the next one starts on a line of its own.
  if [ -n "$(tail -c 1 "$file")" ]; then echo >>"$partial"; fi
done
chmod 644 "$partial"
mv "$partial" "$out"
trap - EXIT
