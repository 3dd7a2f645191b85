#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when all are present, and then
# takes and waits for no lock: it only asks dpkg what is installed.
#
# Where another command holds the package manager (an apt-get or an unattended upgrade, or a
# second make target running this script), it says so in one line, waits until that command
# is done and goes on. apt-get waits by itself only for dpkg's two locks, with
# DPkg::Lock::Timeout: it stops at once on the package lists' lock that apt-get update takes
# and on the lock of the downloaded archives, and repeats its own waiting line every second.
# So the script waits before each apt-get for all four locks to be free, testing them as apt
# takes them (fcntl), without taking any, and runs apt-get again where a lock taken in the
# instant between stopped it; runs of this script take turns, through an flock of dpkg's
# folder, so that two started together do not both find the locks free. The folders are
# apt's own, as apt-config gives them.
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
find_missing() {
  missing=()
  local p
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
}

find_missing
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

# apt's own folders, where its configuration moves them.
lists=/var/lib/apt/lists/ archives=/var/cache/apt/archives/ status=/var/lib/dpkg/status
config=$(apt-config shell lists Dir::State::lists/d archives Dir::Cache::archives/d status Dir::State::status/f)
eval "$config"
dpkg_dir=${status%/*}
locks=("$dpkg_dir/lock-frontend" "$dpkg_dir/lock" "${lists%/}/lock" "${archives%/}/lock")

# package_locks wait: returns once no process holds any of the package manager's locks,
# having said once which one it waits for and who holds it. package_locks test: fails where
# one is held. A lock file that is not there is held by no one. It runs as root where apt-get
# does, as only root may read the lock files.
package_locks() {
  # shellcheck disable=SC2016 # the dollars are the Perl program's own
  $sudo perl -MFcntl=F_GETLK,F_WRLCK,F_UNLCK,:seek -e '
    $| = 1;
    my $mode = shift;
    my $said = 0;
    for (;;) {
      my ($held, $pid);
      for my $file (@ARGV) {
        open(my $handle, "<", $file) or next;
        # struct flock: l_type, l_whence, l_start, l_len, l_pid.
        my $lock = pack("s s x4 q q l x4", F_WRLCK, SEEK_SET, 0, 0, 0);
        fcntl($handle, F_GETLK, $lock) or die "install-deps.sh: cannot test the lock $file: $!\n";
        my ($type, $holder) = (unpack("s s x4 q q l x4", $lock))[0, 4];
        if ($type != F_UNLCK) {
          ($held, $pid) = ($file, $holder);
          last;
        }
      }
      last unless defined $held;
      exit 1 if $mode eq "test";
      if (!$said) {
        my $who = "another process";
        if ($pid > 0) {
          $who = "process $pid";
          if (open(my $comm, "<", "/proc/$pid/comm")) {
            chomp(my $name = <$comm> // "");
            $who .= " ($name)" if $name ne "";
          }
        }
        print "Waiting for the package lock $held, held by $who\n";
        $said = 1;
      }
      select(undef, undef, undef, 0.2);
    }' "$1" "${locks[@]}"
}

# Runs apt-get once no other command holds a package lock. apt-get waits by itself only for
# dpkg's locks, and stops at once on the lists' or the archives': where one was taken in the
# instant between the wait and apt-get, apt-get fails while it is still held, and runs again
# once it is let go. A failure while no lock is held is apt-get's own.
apt_get() {
  local failed
  package_locks wait
  until $sudo apt-get "$@" -o DPkg::Lock::Timeout=3600 9<&-; do
    failed=$?
    if package_locks test; then
      return $failed
    fi
    package_locks wait
  done
}

# The turn is held on descriptor 9, closed for apt-get so that no daemon a package starts
# keeps it after this run.
exec 9<"$dpkg_dir"
if ! flock -n 9; then
  echo "Waiting for the package lock, held by another run of $(basename "$0") installing packages"
  flock 9
fi
package_locks wait
# What was missing may have come with the run or the command waited for.
find_missing
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
