#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and any named as arguments, when
# any is missing.
set -euo pipefail
packages=(build-essential cmake pkg-config python3 python3-pil python3-numpy
  liblz4-dev libzstd-dev libxxhash-dev libsquish-dev libstb-dev rapidjson-dev
  libcurl4-openssl-dev libgtest-dev libbenchmark-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
fi
