#!/bin/sh
# Installs everything needed to build and test the project on Debian bookworm.
# open62541 1.4 and plog come from trixie at a low pin priority, so nothing
# else on the system is ever upgraded from there. Idempotent; run as root or
# through sudo.
set -eu

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# libxkbcommon-dev: Qt's keyboard support, looked for at every configure.
# qt6-translations-l10n: Qt's own texts in Russian (qtbase_ru.qm).
# fp-utils and python3 compile the help file; libchm-bin reads it back in its test.
# llvm-14: the symbolizer that names functions in sanitizer and fuzzer reports.
BOOKWORM_PACKAGES="build-essential cmake pkg-config ninja-build \
    libgtest-dev libgmock-dev qt6-base-dev libsimpleini-dev libxkbcommon-dev qt6-translations-l10n \
    clang libclang-rt-14-dev llvm-14 \
    python3-pymodbus python3-serial python3-serial-asyncio socat libmodbus-dev openssl \
    fp-utils python3 libchm-bin"
# The -tools package holds the schema folder that open62541Config.cmake checks for.
TRIXIE_PACKAGES="libopen62541-1.4-dev libopen62541-1.4-tools libplog-dev libmbedtls-dev"

missing_packages() {
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed'; then
            printf '%s ' "$pkg"
        fi
    done
}

# The mirror of the first bookworm entry of the existing apt sources
# (deb822 "URIs:" or a one-line "deb" entry).
debian_mirror() {
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '
            /^[ \t]*$/ { if (uri != "" && suite ~ /(^| )bookworm( |$)/) { print uri; exit } uri = ""; suite = ""; next }
            /^URIs:/   { uri = $2 }
            /^Suites:/ { $1 = ""; suite = $0 " " }
            END        { if (uri != "" && suite ~ /(^| )bookworm( |$)/) print uri }
        ' "$f"
    done | head -n 1
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" && $0 ~ / bookworm / { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$f"
    done | head -n 1
}

add_trixie_source() {
    list=/etc/apt/sources.list.d/trixie-pinned.list
    pref=/etc/apt/preferences.d/trixie-pinned
    [ -f "$list" ] && [ -f "$pref" ] && return 1
    mirror=$(debian_mirror | head -n 1)
    if [ -z "$mirror" ]; then
        echo "setup-deps: no Debian bookworm mirror found in the apt sources" >&2
        exit 1
    fi
    echo "deb $mirror trixie main" | $SUDO tee "$list" >/dev/null
    printf 'Package: *\nPin: release n=trixie\nPin-Priority: 100\n' | $SUDO tee "$pref" >/dev/null
    return 0
}

need_bookworm=$(missing_packages $BOOKWORM_PACKAGES)
need_trixie=$(missing_packages $TRIXIE_PACKAGES)
updated=0
if add_trixie_source; then
    $SUDO apt-get update -q
    updated=1
fi
export DEBIAN_FRONTEND=noninteractive
if [ -n "$need_bookworm" ]; then
    [ "$updated" -eq 1 ] || { $SUDO apt-get update -q; updated=1; }
    $SUDO apt-get install -y -q --no-install-recommends $need_bookworm
fi
if [ -n "$need_trixie" ]; then
    [ "$updated" -eq 1 ] || { $SUDO apt-get update -q; updated=1; }
    $SUDO apt-get install -y -q --no-install-recommends -t trixie $need_trixie
fi

# node and npm for the independent OPC UA client of the server's end-to-end tests.
if ! command -v node >/dev/null 2>&1; then
    [ "$updated" -eq 1 ] || { $SUDO apt-get update -q; updated=1; }
    $SUDO apt-get install -y -q --no-install-recommends nodejs npm
fi
# Its npm packages, exactly as locked; reinstalled only when the lock file changed.
OPCUA_CLIENT_DIR="$(cd "$(dirname "$0")/.." && pwd)/tests/server/app/opcua-client"
if [ ! -d "$OPCUA_CLIENT_DIR/node_modules" ] ||
    [ "$OPCUA_CLIENT_DIR/package-lock.json" -nt "$OPCUA_CLIENT_DIR/node_modules" ]; then
    (cd "$OPCUA_CLIENT_DIR" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$OPCUA_CLIENT_DIR/node_modules"
fi
