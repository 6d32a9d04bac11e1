#!/usr/bin/env bash
# Installs what the build needs and is not on the machine yet: Debian packages through apt,
# the font and icon packages through npm from the committed package-lock.json. With --windows,
# also what the Windows build needs (scripts/windows/build.sh asks for it).
# Safe to run again: it does nothing when everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libimgui-dev libstb-dev libglfw3-dev libgl-dev libfreetype-dev
  libturbojpeg0-dev nlohmann-json3-dev libicu-dev libcpp-httplib-dev libtbb-dev libgtk-3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libjpeg-turbo-progs libpugixml-dev
  fonts-dejavu-core nodejs npm
  xvfb xauth xdotool imagemagick libgl1-mesa-dri libimage-exiftool-perl
  exfatprogs dosfstools exfat-fuse fusefat
)
if [[ ${1:-} == --windows ]]; then
  # The Windows build (scripts/windows/): MinGW-w64, Wine to run the tests, nasm for
  # libjpeg-turbo's SIMD code, dpkg-dev to unpack Debian's source packages, ICU's data tools.
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 nasm dpkg-dev make xz-utils icu-devtools)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# nodejs/npm may come from outside Debian's packages: a working npm is enough.
if command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.vistrelo-lock
if [[ ! -f $stamp ]] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: installing font and icon packages"
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
