#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and nandjob need,
# only those that are missing: with all of them present it does not touch apt.
# Root installs directly, another user through sudo; without either it stops
# with one line that names the packages to install.
set -euo pipefail

need=(cmake ninja-build g++ libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev)

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: not a Debian system; make sure these (or their equivalents) are installed: ${need[*]}" >&2
  exit 0
fi

missing=()
for p in "${need[@]}"; do
  # A package removed but not purged is still known to dpkg: ask for its state.
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: install these Debian packages as root, then run again: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
# A fresh machine may have no package lists yet.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
