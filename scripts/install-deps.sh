#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when all are present.
set -euo pipefail

packages=(
  cmake
  ninja-build
  g++
  make
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  zlib1g-dev
  libpugixml-dev
  libx11-dev
  xvfb
  # The keyboard tests type on the virtual display through the XTest extension.
  libxtst-dev
  # Graphic set tools: glyphs rasterised from Debian's DejaVu fonts, previews as PNG.
  libfreetype-dev
  fonts-dejavu-core
  libpng-dev
  # FFTW: the reference the FFT benchmark measures against; linked by the benchmark only.
  libfftw3-dev
  # Tiles reach the X server through MIT-SHM.
  libxext-dev
  # Windows are kept on the monitors XRandR reports.
  libxrandr-dev
  # The hosted editor's tests count the plug-in's X clients and resources (X-Resource).
  libxres-dev
  # pwhost, the demo's command-line host, reads and writes sound files (never the plug-in).
  libsndfile1-dev
  # The tools' tests check pwhost's FLAC files with the reference decoder.
  libflac-dev
  # The tools' tests render what sox streams into a pipe, as a writer that cannot go back.
  sox
  pkg-config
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

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
