#!/usr/bin/env bash
# Installs every Debian package the project needs (with --bench also those of the benchmarks).
# Quick when everything is already there.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build make pkg-config
  zlib1g-dev libdeflate-dev libboost-dev libre2-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  libxml2-dev libxml2-utils w3c-sgml-lib curl
  # the Debian package of the test command (cpack, dpkg-shlibdeps)
  dpkg-dev
  libvips-dev libssl-dev fontconfig fonts-liberation2 fonts-comic-neue fonts-dejavu-core
  python3-aiosmtpd
  # the proxy test: two servers behind nginx with the shipped site file, under load from wrk
  nginx-light wrk
  # the spoken captcha
  espeak-ng
  # the desktop program quorreader and its tests (Qt Widgets, QtTest, the offscreen platform), and
  # the check of its menu entry
  qt6-base-dev desktop-file-utils
  chromium
  # the German Debian reference, imported by scripts/run.sh as the demo book
  debian-reference-de
)

# Benchmarks only: the German word list of the synthetic search corpus, GNU time, ImageMagick
# beside the picture scaling, a German HTML manual as a real corpus of pages, and perf for
# profiles (nginx and wrk, the reference server and the load generator, are in the list above).
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(wngerman time imagemagick debian-reference-de linux-perf)
  # the real manuals of scripts/bench-manuals.sh, and mandoc for the man pages among them
  PACKAGES+=(debian-faq-de developers-reference-de maint-guide-de debian-edu-doc-de manpages-de
    mandoc)
fi

# The browser tests need node and npm; a machine with its own Node.js (which brings npm) keeps it.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi

# The npm packages of the browser tests (playwright-core, axe-core), at the versions of their lock
# file, into tests/browser/node_modules: installed here so that the tests themselves need no
# network. Again only when the lock file changed.
browser="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/browser"
if ! cmp -s "$browser/package-lock.json" "$browser/node_modules/.quor-package-lock.json" 2>/dev/null; then
  echo "Installing the browser tests' npm packages"
  (cd "$browser" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
  cp "$browser/package-lock.json" "$browser/node_modules/.quor-package-lock.json"
fi
