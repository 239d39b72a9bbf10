#!/usr/bin/env bash
# Shared set-up of ./run and ./test: Debian packages, configure, build (which
# also writes the game data next to the program).
#   tools/setup.sh BUILD_DIR [cmake options...]
# ZV_SETUP_TARGETS names the targets to build (default: all of them).
# Quiet: the build's output goes to BUILD_DIR/setup.log and is shown only when
# the build fails. When no source file changed since the last build of the
# same targets, the build tool is not even asked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build folder}
shift
targets=${ZV_SETUP_TARGETS:-}

packages=(build-essential cmake pkg-config clang libclang-rt-14-dev
          zlib1g-dev libpng-dev libsdl2-dev libopenal-dev libode-dev
          libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
          xvfb xauth libgl1-mesa-dri libgl-dev povray)
# One query for all of them; a package dpkg does not know prints no line.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2> /dev/null |
            awk '/ install ok installed$/ { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx "$p" <<< "$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

mkdir -p "$build"
build=$(cd "$build" && pwd)
log="$build/setup.log"
stamp="$build/.setup-stamp-$(tr -c 'A-Za-z0-9_\n-' '_' <<< "${targets:-all}")"

# Up to date: the last build of these targets succeeded and no file of the
# source tree (build folders and git's own left out) is newer than its start.
if [ -f "$build/CMakeCache.txt" ] && [ -f "$stamp" ]; then
  newer=$(find "$root" \( -path "$build" -o -path "$root/build*" -o -path "$root/.git" \) -prune \
               -o -newer "$stamp" -print -quit)
  [ -z "$newer" ] && exit 0
fi

started="$stamp.new"
touch "$started"
failed() {
  tail -n 80 "$log" >&2
  echo "The build failed; its whole output is in $log" >&2
  rm -f "$started"
  exit 1
}
: > "$log"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "$@" >> "$log" 2>&1 || failed
fi
target_args=()
for t in $targets; do
  target_args+=(--target "$t")
done
cmake --build "$build" -j "$(nproc)" "${target_args[@]}" >> "$log" 2>&1 || failed
mv -f "$started" "$stamp"
if grep -qE '(Building|Linking|Generating) ' "$log"; then
  echo "Built (output in $log)" >&2
fi
