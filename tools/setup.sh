#!/usr/bin/env bash
# Shared set-up of ./run and ./test: Debian packages, configure, build (which
# also writes the game data next to the program).
#   tools/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build folder}
shift

packages=(build-essential cmake pkg-config clang libclang-rt-14-dev
          zlib1g-dev libpng-dev libsdl2-dev libopenal-dev libode-dev
          libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
          xvfb xauth libgl1-mesa-dri libgl-dev povray)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

jobs=$(nproc)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "$@"
fi
cmake --build "$build" -j "$jobs"
