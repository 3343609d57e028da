#!/usr/bin/env bash
# Installs the Debian packages velorin builds against and the programs its tests
# run, only when some are missing. `install-deps.sh --list` prints the list, one
# package a line (scripts/check-deps.sh reads it from there).
set -euo pipefail
case "${1:-}" in
  -h | --help)
    echo "usage: scripts/install-deps.sh [--list]"
    echo "Installs the Debian packages velorin builds against and its tests run, only when some are missing;"
    echo "--list prints them, one a line."
    exit 0 ;;
esac

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libeigen3-dev libtbb-dev libexpected-dev libtsl-ordered-map-dev libxxhash-dev
  libspdlog-dev libfmt-dev nlohmann-json3-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-dev python3-numpy python3-pybind11 python3-pytest python3-msgpack pybind11-dev
  libmujoco-dev libmujoco-samples
  libtinygltf-dev libassimp-dev libmeshoptimizer-dev assimp-testmodels libstb-dev
  libvulkan-dev mesa-vulkan-drivers glslang-dev glslang-tools spirv-tools
  libopenexr-dev libsquish-dev
  libcurl4-openssl-dev libssl-dev liblz4-dev
  libimgui-dev libglfw3-dev libx11-dev libxrandr-dev xvfb xauth xdg-utils
  imagemagick xdotool x11-apps
  fonts-inter fonts-droid-fallback fonts-symbola
)

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "velorin: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
