#!/usr/bin/env bash
# Installs the Debian packages the project needs, and only those that are missing, and generates
# the German C library locale that the locale-independence tests switch to.
# Usage: scripts/install-deps.sh            (build, test and benchmark dependencies)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang
  zlib1g-dev libicu-dev
  # password hashing and the network protocol's TLS 1.3
  libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  # the locale-independence tests switch the C library to a comma-decimal locale
  locales
  # platform/ui: Qt 6 Widgets, Persian-capable fonts, and the tools its tests use to check
  # printed PDFs and to read and write RTF independently of our code
  qt6-base-dev libgl-dev fonts-farsiweb fonts-noto-core poppler-utils libreoffice-writer-nogui
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A locale whose decimal separator is a comma, to show that no conversion reads the C library's.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the locale de_DE.UTF-8"
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
    "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
