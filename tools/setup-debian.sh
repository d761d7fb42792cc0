#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on a fresh
# Debian 12 machine. Quick when everything is already there.
set -euo pipefail
packages=(
  cmake make g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386 xvfb xauth imagemagick
  zip unzip p7zip-full libarchive-tools python3 openssl osslsigncode
  zlib1g-dev libdeflate-dev
  g++-multilib zlib1g-dev:i386 libgtest-dev:i386
  g++-mingw-w64-i686-posix libz-mingw-w64-dev
  locales
)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# libdeflate's Debian source package, which the build compiles with mingw-w64
# into arkivo-sfx-build.exe.
fetch_libdeflate_source() {
  local dir=/opt/arkivo-src
  ls "$dir"/libdeflate_*.orig.tar.gz >/dev/null 2>&1 && return 0
  local sources=/etc/apt/sources.list.d/arkivo-src.sources
  if [ ! -f "$sources" ]; then
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | $SUDO tee "$sources" >/dev/null
    $SUDO apt-get update -qq
  fi
  $SUDO mkdir -p "$dir"
  (cd "$dir" && $SUDO apt-get source -qq --download-only libdeflate >/dev/null)
}

# A UTF-8 locale by a name Info-ZIP takes for UTF-8 (it leaves names unmarked
# under C.UTF-8): the Unicode name tests zip with it.
make_utf8_locale() {
  locale -a 2>/dev/null | grep -qix 'en_US.utf-\?8' && return 0
  $SUDO sed -i 's/^# *en_US.UTF-8 UTF-8/en_US.UTF-8 UTF-8/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
}

if [ ${#missing[@]} -eq 0 ]; then
  fetch_libdeflate_source
  make_utf8_locale
  exit 0
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fetch_libdeflate_source
make_utf8_locale
