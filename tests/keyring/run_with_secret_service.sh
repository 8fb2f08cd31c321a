#!/bin/sh
# Runs a command against a private Secret Service: a throw-away HOME whose login keyring
# is created unlocked (empty password), served by gnome-keyring-daemon on a private
# session bus. Headless and safe as root or as a normal user; the real keyring of the
# person running it is never touched. Everything ends within KORVELT_KEYRING_TIMEOUT
# seconds (default 600).
#
#   tests/keyring/run_with_secret_service.sh build/tests/korvelt_tests --gtest_filter='SecretService*'
#
# KORVELT_KEYRING_SETUP picks another machine to run on: "no-service", a private bus on
# which no Secret Service runs or can be started; "no-login", the daemon without the login
# keyring that new items go into. The tests see the setup in KORVELT_TEST_SECRET_SERVICE.
set -eu

setup=${KORVELT_KEYRING_SETUP:-unlocked}

if [ "${1:-}" = "--on-private-bus" ]; then
  shift
  if [ "$setup" = "no-service" ]; then
    exec "$@"
  fi
  log="$HOME/keyring-daemon.log"
  if [ "$setup" = "no-login" ]; then
    gnome-keyring-daemon --foreground --components=secrets </dev/null >"$log" 2>&1 &
  else
    # The empty line is the new login keyring's password; with no display no prompt can appear.
    printf '\n' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$log" 2>&1 &
  fi
  daemon=$!
  trap 'kill "$daemon" 2>/dev/null || true' EXIT
  # Two minutes: the daemon can take that long to claim its name on a heavily loaded machine.
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 1200 ] || ! kill -0 "$daemon" 2>/dev/null; then
      echo "run_with_secret_service: gnome-keyring-daemon did not come up" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
  status=0
  "$@" || status=$?
  exit "$status"
fi

for tool in dbus-run-session dbus-send gnome-keyring-daemon timeout; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run_with_secret_service: $tool is missing (packages dbus, gnome-keyring)" >&2
    exit 1
  fi
done

home=$(mktemp -d "${TMPDIR:-/tmp}/korvelt-keyring-XXXXXX")
# A helper the program started on the private bus may still be writing its cache when the
# run ends; a second try removes what it left, and the run's own status stands either way.
trap 'rm -rf "$home" 2>/dev/null || { sleep 1; rm -rf "$home" || true; }' EXIT
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/run"
chmod 700 "$home/run"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
# Tells the keyring tests that the Secret Service they see is this private one.
case "$setup" in
  unlocked) export KORVELT_TEST_SECRET_SERVICE=1 ;;
  no-service | no-login) export KORVELT_TEST_SECRET_SERVICE="$setup" ;;
  *) echo "run_with_secret_service: unknown KORVELT_KEYRING_SETUP $setup" >&2; exit 1 ;;
esac

# A session bus of the standard kind, but with no service it could start on demand.
bus_config=
if [ "$setup" = "no-service" ]; then
  bus_config="--config-file=$home/bus.conf"
  cat >"$home/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
fi

script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
status=0
# shellcheck disable=SC2086 # bus_config is one word or none
timeout -k 10 "${KORVELT_KEYRING_TIMEOUT:-600}" \
  dbus-run-session $bus_config -- sh "$script" --on-private-bus "$@" || status=$?
exit "$status"
