#!/bin/sh
# SPDX-License-Identifier: MIT
# Install the Debian packages named on the command line that are missing,
# with apt-get, as root (directly, or through sudo when not root). Prints one
# line naming what it installs, and apt's output only if it fails.
# Usage: scripts/deps.sh PACKAGE...
set -eu
missing=""
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO=sudo
    else
        echo "deps: these Debian packages are missing:$missing" >&2
        echo "deps: installing them needs root (apt-get), and this user is not root and has no sudo;" >&2
        echo "deps: run as root: apt-get install$missing" >&2
        exit 1
    fi
fi
echo "installing:$missing" >&2
log=$(mktemp)
# shellcheck disable=SC2086
if ! { $SUDO apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        -o Dpkg::Use-Pty=0 $missing; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "deps: apt-get failed to install:$missing" >&2
    exit 1
fi
rm -f "$log"
