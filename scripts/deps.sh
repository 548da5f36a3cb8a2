# Sourced by the scripts: installs the Debian packages the project needs when any is missing.
# The sanitizer runtimes of scripts/test --sanitize/--tsan (libasan8, libubsan1, libtsan2) come
# with gcc through build-essential (libgcc-12-dev depends on them).
SHOP_PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6test6 libgl-dev libasio-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  zlib1g-dev libcrypto++-dev libcurl4-openssl-dev libsqlite3-dev libpq-dev postgresql-15
  microsocks tor openssl xvfb xauth imagemagick fonts-dejavu-core curl python3 python3-prometheus-client
  poppler-utils at-spi2-core python3-pyatspi
  clang-format
  clang-14 libclang-rt-14-dev ccache gdb
)

# What scripts/package needs beside: CPack's package tools, lintian, and systemd-analyze for the unit.
SHOP_PACKAGE_TOOLS=(dpkg-dev fakeroot lintian systemd)

shop_install_deps() {
  local missing=() p
  for p in "${SHOP_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
