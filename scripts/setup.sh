#!/usr/bin/env bash
# Installs what building (and, with --test, testing) needs on Debian 12, then the front
# end's npm packages. Sourced by run.sh and test.sh; safe to run again.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

build_packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libsqlite3-dev libssh-dev libssl-dev
  libcurl4-openssl-dev libsecret-1-dev libre2-dev nlohmann-json3-dev libicu-dev
  libspdlog-dev libbrotli-dev libasio-dev libgtest-dev libgmock-dev
  fonts-jetbrains-mono gnome-keyring
)
test_packages=(
  xvfb xauth webkit2gtk-driver openssh-server openssh-client python3-pyftpdlib
  dbus rsync git curl poppler-utils dropbear-bin tcsh
)

packages=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then packages+=("${test_packages[@]}"); fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Some packages are missing. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
fi

if ! command -v node >/dev/null || (( $(node -p 'process.versions.node.split(".")[0]') < 20 )); then
  echo "Node.js 20 or newer is needed to build the front end (found: $(node --version 2>/dev/null || echo none))."
  exit 1
fi

# The SSH tests log in with a password as this account. Its password is random, made
# here once and readable by root only, so no known password exists on the machine.
if [[ "${1:-}" == "--test" && $(id -u) -eq 0 ]]; then
  ssh_test_user=korvelt-sshtest
  ssh_test_password_file=/var/lib/korvelt-tests/sshtest-password
  if ! id "$ssh_test_user" >/dev/null 2>&1 || [[ ! -s "$ssh_test_password_file" ]]; then
    id "$ssh_test_user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$ssh_test_user"
    install -d -m 0700 "$(dirname "$ssh_test_password_file")"
    (umask 077 && od -An -N24 -tx1 /dev/urandom | tr -d " \n" >"$ssh_test_password_file")
    echo "$ssh_test_user:$(cat "$ssh_test_password_file")" | chpasswd
  fi
  # Remote steps are also run for an account whose login shell is tcsh (key login only).
  # "*" rather than the locked "!": sshd refuses a locked account even a key login.
  id korvelt-sshtest-csh >/dev/null 2>&1 || useradd --create-home --shell /usr/bin/tcsh --password "*" korvelt-sshtest-csh
fi

# npm ci wherever the installed packages do not match the lock file.
npm_folders=("$root_dir/frontend")
if [[ "${1:-}" == "--test" ]]; then npm_folders+=("$root_dir/tests/e2e" "$root_dir/tests/peers/mcp"); fi
for folder in "${npm_folders[@]}"; do
  if [[ ! -f "$folder/node_modules/.package-lock.json" ||
        "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]]; then
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
