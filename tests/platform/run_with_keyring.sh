#!/bin/sh
# Runs the keyring cases of a test binary against a private Secret Service: its own session bus
# (dbus-run-session) and a gnome-keyring unlocked with an empty password (one empty line on stdin), in temporary folders.
# Usage: run_with_keyring.sh TEST_BINARY [gtest arguments...]. Exit code 77 means "skipped".
# With MARLUNE_TEST_KEYRING_SILENT set, no keyring starts: the test itself may own the name.
set -eu

for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run_with_keyring: $tool is not installed; skipping" >&2
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL DISPLAY WAYLAND_DISPLAY
export MARLUNE_TEST_KEYRING=1

# Inside the private bus: start the keyring (it forks, and ends with the bus), then the tests.
dbus-run-session -- sh -c '
  if [ -z "${MARLUNE_TEST_KEYRING_SILENT:-}" ]; then
    echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  fi
  exec "$@"
' keyring-session "$@"
