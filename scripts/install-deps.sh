#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libimgui-dev libgl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  nlohmann-json3-dev libicu-dev libfribidi-dev libsecret-1-dev libdbusmenu-glib-dev
  libopus-dev libspeexdsp-dev libwebrtc-audio-processing-dev libstb-dev libboost-dev libcpp-httplib-dev
  fonts-dejavu-core fonts-liberation fonts-droid-fallback fonts-symbola
  dbus gnome-keyring libsecret-tools xvfb xauth libx11-dev libxi-dev libxtst-dev libxss-dev libgtk-3-dev openbox xdotool x11-utils
  clang-16 libclang-rt-16-dev clang-tidy-22
  nginx-light aria2 tzdata
  pulseaudio pulseaudio-utils
  exfat-fuse exfatprogs
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
