#!/usr/bin/env bash
# The set-up script against stand-ins for dpkg-query, apt-get, id and sudo:
# which packages it installs, as whom, and that with everything present it
# does not touch apt.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir -p "$bin"
ln -s "$(command -v env)" "$bin/env"

# Installed unless named in MISSING; a name in GONE is known to dpkg only by
# its configuration files, the others not at all.
cat >"$bin/dpkg-query" <<'SH'
#!/bin/sh
for pkg; do :; done
for m in $MISSING; do
  if [ "$m" = "$pkg" ]; then
    case " $GONE " in *" $pkg "*) printf 'config-files'; exit 0 ;; esac
    echo "dpkg-query: no packages found matching $pkg" >&2
    exit 1
  fi
done
printf 'installed'
SH
cat >"$bin/apt-get" <<'SH'
#!/bin/sh
echo "${AS:-}apt-get $* [$DEBIAN_FRONTEND]" >>"$LOG"
[ "$1" != install ] || [ -z "$APT_FAILS" ] || exit 100
SH
cat >"$bin/id" <<'SH'
#!/bin/sh
echo "$USER_ID"
SH
cat >"$work/sudo" <<'SH'
#!/bin/sh
AS="sudo " exec "$@"
SH
chmod +x "$bin"/* "$work/sudo"

passed=0
failed=0
# check NAME EXPECTED_STATUS EXPECTED_LOG EXPECTED_STDERR; MISSING, GONE,
# USER_ID, SUDO (yes/no) and APT_FAILS set by the caller.
check() {
  local name=$1 want_status=$2 want_log=$3 want_err=$4
  rm -f "$work/log" "$bin/sudo"
  touch "$work/log"
  [ "$SUDO" = yes ] && ln -s "$work/sudo" "$bin/sudo"
  local err status
  err=$(PATH=$bin LOG=$work/log MISSING=$MISSING GONE=$GONE USER_ID=$USER_ID APT_FAILS=$APT_FAILS \
    "$BASH" "$script" 2>&1 >/dev/null)
  status=$?
  local log
  log=$(cat "$work/log")
  if [ "$status" = "$want_status" ] && [ "$log" = "$want_log" ] && [ "$err" = "$want_err" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  status %s (want %s)\n  apt: %s\n  want: %s\n  stderr: %s\n  want: %s\n' \
      "$name" "$status" "$want_status" "$log" "$want_log" "$err" "$want_err"
  fi
}

opts="-y -q --no-install-recommends"
MISSING="" GONE="" USER_ID=0 SUDO=no APT_FAILS=""
check "everything present: apt untouched" 0 "" ""

MISSING="libcli11-dev nlohmann-json3-dev" GONE="libcli11-dev" USER_ID=0 SUDO=yes
check "root installs only what is missing" 0 \
  "apt-get update -q [noninteractive]
apt-get install $opts libcli11-dev nlohmann-json3-dev [noninteractive]" \
  "setup: installing libcli11-dev nlohmann-json3-dev"

MISSING="libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev" GONE="" USER_ID=1000 SUDO=yes
check "another user installs through sudo" 0 \
  "sudo apt-get update -q [noninteractive]
sudo apt-get install $opts libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev [noninteractive]" \
  "setup: installing libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev"

MISSING="libgtest-dev nlohmann-json3-dev" USER_ID=1000 SUDO=no
check "without root or sudo: one line naming the packages" 1 "" \
  "setup: install these Debian packages as root, then run again: libgtest-dev nlohmann-json3-dev"

MISSING="" USER_ID=1000 SUDO=no
check "nothing missing, no root, no sudo" 0 "" ""

MISSING="libcli11-dev" USER_ID=0 SUDO=no APT_FAILS=yes
check "a failed install fails the set-up" 100 \
  "apt-get update -q [noninteractive]
apt-get install $opts libcli11-dev [noninteractive]" \
  "setup: installing libcli11-dev"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
