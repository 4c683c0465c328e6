# Shared by scripts/play and scripts/test. Sourced, not run.

MIVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export MIVO_ROOT

mivo_say() { printf '== %s\n' "$*" >&2; }

mivo_sudo() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages of scripts/lib/packages.txt that are missing.
# On a ready machine this asks nothing of the network.
mivo_ensure_packages() {
    local wanted missing=() pkg
    wanted=$(grep -v '^\s*#' "$MIVO_ROOT/scripts/lib/packages.txt" | grep -v '^\s*$')
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    mivo_say "installing: ${missing[*]}"
    mivo_sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive mivo_sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

mivo_jobs() { nproc 2>/dev/null || echo 2; }

# mivo_configure PRESET: configures build/PRESET once; later runs reuse it.
mivo_configure() {
    local preset=$1
    if [ ! -f "$MIVO_ROOT/build/$preset/build.ninja" ]; then
        cmake --preset "$preset" -S "$MIVO_ROOT" >/dev/null
    fi
}

mivo_build() {
    local preset=$1; shift
    mivo_configure "$preset"
    cmake --build "$MIVO_ROOT/build/$preset" -j "$(mivo_jobs)" "$@"
}
