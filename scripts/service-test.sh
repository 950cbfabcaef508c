#!/usr/bin/env bash
# The package under a real systemd: a fresh Debian 12 root made with
# debootstrap from Debian's archive, booted with systemd-nspawn, the amd64
# package installed in it and used as an operator would. Checks that the
# group tally exists right after install; that a member of it runs
# inventory, load and allowance on /run/tally/sm.sock and a non-member
# cannot; that the keys survive a restart, a SIGKILL and a reboot; the
# systemd-analyze security score; that remove stops the service and purge
# leaves nothing. Needs root, debootstrap, systemd-nspawn (package
# systemd-container), nsenter and Debian's archive; about two minutes.
#   scripts/service-test.sh [dist/tally_VERSION_amd64.deb]
# TALLY_DEBIAN_MIRROR names another mirror than deb.debian.org.
set -euo pipefail
# The checks are bash run by eval, in single quotes on purpose.
# shellcheck disable=SC2016,SC2034
cd "$(dirname "$0")/.."

fail() {
  echo "service-test: $*" >&2
  exit 1
}

deb=${1:-$(ls -t dist/tally_*_amd64.deb 2>/dev/null | head -n 1)}
[ -n "$deb" ] && [ -f "$deb" ] ||
  fail "no package: run scripts/package.sh amd64, or name the .deb"
[ "$(id -u)" = 0 ] || fail "run as root (debootstrap and systemd-nspawn)"
for c in debootstrap systemd-nspawn nsenter; do
  command -v "$c" >/dev/null ||
    fail "$c is missing (apt-get install debootstrap systemd-container)"
done
mirror=${TALLY_DEBIAN_MIRROR:-http://deb.debian.org/debian}
bound=2.0 # The highest systemd-analyze security score let pass.

began=$(date +%s)
work=$(mktemp -d /var/tmp/tally-service.XXXXXX)
root=$work/root
nspawn= # The systemd-nspawn process while the container runs.

# Where the host's PID 1 is not systemd, nspawn cannot ask it for a scope
# and stays in the caller's own.
keep=()
[ "$(ps -p 1 -o comm=)" = systemd ] || keep=(--keep-unit)

leader() { pgrep -P "$nspawn" | head -n 1; }

# A command inside the container, in all its namespaces.
inside() {
  nsenter -t "$(leader)" -a -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}

# A shell command as `user`, in their home, with their groups.
as() {
  local user=$1
  shift
  inside runuser -l "$user" -c "$*"
}

boot() {
  systemd-nspawn -D "$root" -b --register=no "${keep[@]}" -q \
    --console=read-only </dev/null >>"$work/boot.log" 2>&1 &
  nspawn=$!
  local state=
  for _ in $(seq 300); do
    if [ -n "$(leader)" ]; then
      state=$(inside systemctl is-system-running 2>/dev/null || true)
      case $state in running | degraded) return 0 ;; esac
    fi
    kill -0 "$nspawn" 2>/dev/null || break
    sleep 0.2
  done
  tail -n 20 "$work/boot.log" >&2
  fail "the container did not boot (state: ${state:-none})"
}

# Waits (at most 20 s) until the container has ended.
ended() {
  for _ in $(seq 100); do
    kill -0 "$nspawn" 2>/dev/null || { wait "$nspawn" || true; return 0; }
    sleep 0.2
  done
  return 1
}

halt() {
  [ -n "$nspawn" ] || return 0
  if kill -0 "$nspawn" 2>/dev/null; then
    inside systemctl poweroff >/dev/null 2>&1 || true
    ended || kill "$nspawn" 2>/dev/null || true
    wait "$nspawn" 2>/dev/null || true
  fi
  nspawn=
}

cleanup() {
  halt
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
# check WHAT CODE: CODE, bash in this shell, must succeed.
check() {
  local what=$1
  if eval "$2"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}

# Waits (at most 10 s) for smsim's socket.
socket_up() {
  for _ in $(seq 50); do
    inside test -S /run/tally/sm.sock && return 0
    sleep 0.2
  done
  return 1
}

echo "== debootstrap bookworm from $mirror"
debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus \
  bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -n 20 "$work/debootstrap.log" >&2
  fail "debootstrap failed"
}
cp "$deb" "$root/root/tally.deb"

echo "== boot"
boot
inside apt-get install -y /root/tally.deb >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  fail "the package did not install"
}
rm -f "$root/root/tally.deb"
check "the group tally exists right after install" \
  'inside getent -s files group tally >/dev/null'
check "smsim.service is neither enabled nor started" \
  '[ "$(inside systemctl is-enabled smsim.service)" = disabled ] &&
   ! inside systemctl is-active --quiet smsim.service'
inside systemctl preset smsim.service >/dev/null 2>&1
check "its preset disables it" \
  '[ "$(inside systemctl is-enabled smsim.service)" = disabled ]'

inside useradd -m -s /bin/sh op
inside usermod -aG tally op
inside useradd -m -s /bin/sh other
inside systemctl start smsim.service
check "systemctl start smsim makes the socket" socket_up

# The guide's steps: a working directory, the examples beside it, the
# service's socket in its settings.
setup='cp -r /usr/share/doc/tally/examples/workdir ~/w && cd ~/w &&
  e=/usr/share/doc/tally/examples &&
  cp "$e/keys.ini" "$e/public-key.txt" "$e/vkload-resp.txt" "$e/transactions.txt" . &&
  echo '"'"'device = "/run/tally/sm.sock"'"'"' > etc/tally.toml'
as op "$setup"
as other "$setup"
heading="Number, SGC, Version, Type, KRN, KEN, Basedate"
check "a member lists the empty module" \
  '[ "$(as op "cd ~/w && inventory")" = "$heading" ]'
check "a member loads keys and credit" \
  'as op "cd ~/w && solicit public-key.txt >request.txt &&
    load vkload-resp.txt && allowance transactions.txt"'
keys=$(as op 'cd ~/w && inventory')
check "the loaded keys are listed" '[ "$(printf "%s\n" "$keys" | wc -l)" = 3 ]'
out=$(as other 'cd ~/w && inventory 2>&1' || true)
check "a non-member cannot reach the socket" \
  '[[ $out == *"expected serial device or unix domain socket /run/tally/sm.sock"* ]]'

listed() { socket_up && [ "$(as op 'cd ~/w && inventory')" = "$keys" ]; }
inside systemctl restart smsim.service
check "the keys survive a restart" listed
inside systemctl kill -s KILL smsim.service
sleep 1
check "the keys survive a SIGKILL (the service comes back)" listed

score=$(inside systemd-analyze security --no-pager smsim.service 2>/dev/null |
  sed -n 's/.*Overall exposure level for smsim.service: \([0-9.]*\).*/\1/p')
echo "     systemd-analyze security smsim.service: ${score:-none}"
check "the security score is at most $bound" \
  'awk -v s="${score:-99}" -v b="$bound" "BEGIN { exit !(s <= b) }"'

echo "== reboot"
inside systemctl enable smsim.service >/dev/null 2>&1
inside systemctl reboot || true
ended || fail "the container did not end for its reboot"
boot
check "the keys survive a reboot (enabled, so started at boot)" listed

echo "== remove and purge"
inside apt-get remove -y tally >"$work/remove.log" 2>&1 || {
  cat "$work/remove.log" >&2
  fail "apt-get remove failed"
}
# No smsim process left, by the names in the container's /proc.
no_smsim() { ! inside sh -c 'grep -qx smsim /proc/[0-9]*/comm' 2>/dev/null; }
check "remove stops the service" \
  '! inside systemctl is-active --quiet smsim.service && no_smsim'
inside apt-get purge -y tally >"$work/purge.log" 2>&1 || {
  cat "$work/purge.log" >&2
  fail "apt-get purge failed"
}
left=$(inside find / -xdev \( -path /proc -o -path /sys -o -path /home \) -prune \
  -o \( -name '*tally*' -o -name '*smsim*' \) -print)
check "purge leaves nothing named tally or smsim" '[ -z "$left" ]'
[ -z "$left" ] || printf '     left: %s\n' $left
check "purge takes the group" '! inside getent -s files group tally >/dev/null'
check "dpkg has forgotten the package" '! inside dpkg -s tally >/dev/null 2>&1'

echo "== the group trap: smsim.service started before the group was made"
cp "$deb" "$root/root/tally.deb"
inside dpkg --unpack /root/tally.deb >/dev/null 2>&1
inside systemctl daemon-reload
inside systemctl start smsim.service
check "(unpacked only: smsim runs with a dynamic group)" \
  'socket_up && ! inside getent -s files group tally >/dev/null'
inside dpkg --configure tally >/dev/null 2>&1
check "configuring the package stops it and makes the real group" \
  'inside getent -s files group tally >/dev/null &&
   ! inside systemctl is-active --quiet smsim.service'
inside usermod -aG tally op # Purge took the old group, and op with it.
inside systemctl start smsim.service
check "a member reaches the service started again" \
  'socket_up && [ "$(as op "cd ~/w && inventory")" = "$heading" ]'
inside dpkg --purge tally >/dev/null 2>&1
rm -f "$root/root/tally.deb"

halt
echo "service-test: $failures failed, $(($(date +%s) - began)) s"
[ "$failures" = 0 ]
