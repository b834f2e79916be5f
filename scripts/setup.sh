#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tarnix need.
# Runs apt-get only when something is missing, so repeated builds stay fast.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev
  duktape-dev libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  media-types
  openssl hyperfine
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
