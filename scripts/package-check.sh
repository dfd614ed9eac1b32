#!/usr/bin/env bash
# Builds the Debian package, validates it, installs it on this machine (as root) and drives
# the installed programs:
#   - desktop-file-validate, appstreamcli validate --no-net, lintian (no errors), and
#     systemd-analyze verify on the installed user units;
#   - the service started by socket activation, as its systemd socket unit starts it:
#     systemd-socket-activate listens on 127.0.0.1:8443 (the program's built-in search
#     host) and starts /usr/bin/vorel-catalog on the first connection, handing it the
#     listening socket (LISTEN_FDS);
#   - the installed /usr/bin/vorel under Xvfb, with no SSL_CERT_FILE and a fresh home: its
#     first search starts the service and trusts the authority that the service makes;
#     then it searches again, chooses the first row and plays it.
# Every step must pass; the first failure ends the script with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "package-check: $*"; }
fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}

bash scripts/package.sh >/dev/null
deb=$(ls build/vorel_*.deb)
say "package $deb"

desktop-file-validate dist/unix/org.vorel.Vorel.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net dist/unix/org.vorel.Vorel.metainfo.xml || fail "appstreamcli validate"
lintian_status=0
lintian --fail-on error "$deb" >"$deb.lintian" 2>&1 || lintian_status=$?
grep -v "running with root privileges" "$deb.lintian" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"
say "desktop entry, AppStream metadata and lintian: no errors"

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q --reinstall "./$deb" >/dev/null || fail "apt install $deb"
for file in /usr/bin/vorel /usr/bin/vorel-catalog /usr/share/applications/org.vorel.Vorel.desktop \
  /usr/share/metainfo/org.vorel.Vorel.metainfo.xml /usr/share/icons/hicolor/scalable/apps/org.vorel.Vorel.svg \
  /usr/share/icons/hicolor/48x48/apps/org.vorel.Vorel.png /usr/share/man/man1/vorel.1.gz \
  /usr/share/man/man1/vorel-catalog.1.gz /usr/lib/systemd/user/vorel-catalog.socket \
  /usr/lib/systemd/user/vorel-catalog.service /usr/share/vorel/sample-music; do
  [ -e "$file" ] || fail "the package did not install $file"
done
[ -L /etc/systemd/user/sockets.target.wants/vorel-catalog.socket ] ||
  fail "the socket is not enabled for every user"
desktop-file-validate /usr/share/applications/org.vorel.Vorel.desktop || fail "installed desktop entry"
systemd-analyze verify /usr/lib/systemd/user/vorel-catalog.socket /usr/lib/systemd/user/vorel-catalog.service ||
  fail "systemd-analyze verify"
say "installed; the user units verify and the socket is enabled for every user"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh user: no music folder of its own, so the service serves the installed sample
# library; nothing trusted by hand.
export HOME="$work/home"
mkdir -p "$HOME"
unset SSL_CERT_FILE XDG_STATE_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
if ss -Hltn 'sport = :8443' | grep -q .; then fail "127.0.0.1:8443 is taken on this machine"; fi

systemd-socket-activate -l 127.0.0.1:8443 /usr/bin/vorel-catalog >"$work/access.log" 2>"$work/service.log" &
pids+=($!)

# Waits (up to $1 seconds) until the file $2 has a line matching $3.
wait_for_line() {
  local seconds=$1 file=$2 pattern=$3
  for _ in $(seq $((seconds * 10))); do
    grep -qE "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

fifo="$work/display"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 display <"$fifo" || fail "Xvfb did not start"
export DISPLAY=":$display"
/usr/bin/vorel >"$work/vorel.log" 2>&1 &
pids+=($!)
window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --name '^Vorel$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the installed vorel showed no window: $(cat "$work/vorel.log")"

# Clicks at a point of the window's client area (the positions of its control table).
click() { xdotool mousemove --window "$window" "$1" "$2" click --repeat "${3:-1}" --delay 150 1; }

click 344 24 # 搜索: the first connection starts the service
wait_for_line 60 "$work/access.log" '^GET /\?kw=.* 200' ||
  fail "the first search was not answered; service: $(tail -5 "$work/service.log"); program: $(tail -5 "$work/vorel.log")"
say "the first search started the service through its socket and was answered over trusted HTTPS"

wait_for_line 120 "$work/service.log" 'scan done' || fail "the service did not finish its first scan"
searches=$(grep -cE '^GET /\?kw=' "$work/access.log")
click 344 24 # 搜索 again, now that the library is indexed
for _ in $(seq 100); do
  [ "$(grep -cE '^GET /\?kw=.* 200' "$work/access.log")" -gt "$searches" ] && break
  sleep 0.1
done
click 60 82 2  # double-click the first row
click 32 384   # 播放
wait_for_line 60 "$work/access.log" '^GET /media/.* 20[06]' ||
  fail "播放 fetched no media; access log: $(tail -5 "$work/access.log"); program: $(tail -5 "$work/vorel.log")"
say "the installed vorel searched and played with no SSL_CERT_FILE"
say "all passed"
