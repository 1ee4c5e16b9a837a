#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libjsoncpp-dev libboost-dev libboost-filesystem-dev libboost-system-dev libplist-dev
  libgtest-dev libgmock-dev
  libcurl4-openssl-dev libcjose-dev libssl-dev
  # The provider tests make a test CA and the provider's https certificate with the openssl command;
  # the command-line tests ask the provider's introspection with the curl command.
  openssl curl
  # The server keeps sessions in the desktop keyring through libsecret; its tests run a real Secret
  # Service (gnome-keyring on a private D-Bus session bus) and look at it with python3-secretstorage.
  libsecret-1-dev gnome-keyring dbus python3-secretstorage libsecret-tools
  # The Debian packages are built and checked in the test run, the user units verified, and git
  # clones through the credential helper.
  dpkg-dev fakeroot file binutils lintian systemd git
  # The browser sign-in is tested in Debian's Chromium (driven by puppeteer-core from npm), and
  # opened through the real xdg-open.
  chromium xdg-utils
  # The socket-activation tests stand in for the service manager with a Python script, and the git
  # credential test serves git over HTTP with one.
  python3
)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# The server's tests run a real OpenID provider on Node; machines normally bring their own Node.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The test provider's and the test browser driver's packages, exactly as their lock files pin
# them; npm keeps its own copy of the lock in node_modules, so a lock file newer than that copy
# means the install is stale.
for node_dir in tests/oidc tests/browser; do
  package_dir="$(dirname "$0")/../$node_dir"
  if [ -f "$package_dir/package-lock.json" ]; then
    installed_lock="$package_dir/node_modules/.package-lock.json"
    if [ ! -f "$installed_lock" ] || [ "$package_dir/package-lock.json" -nt "$installed_lock" ]; then
      echo "Installing the packages of $node_dir (npm ci)"
      (cd "$package_dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  fi
done
