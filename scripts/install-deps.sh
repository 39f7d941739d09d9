#!/usr/bin/env bash
# Installs the Debian packages the build needs; silent and quick when all are present.
set -euo pipefail

packages=(
    g++ cmake make
    libeigen3-dev
    libboost-python1.74-dev libboost-numpy1.74-dev
    python3-dev python3-numpy python3-pytest
    zlib1g-dev libbz2-dev
    libgtest-dev libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
