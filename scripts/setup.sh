# Shared by scripts/run and scripts/test: checks the machine, installs what is missing, builds the interface
# and the program. Sourced, not run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

fail() {
  echo "$1" >&2
  exit 1
}

check_machine() {
  [ -r /etc/debian_version ] && grep -q '^12' /etc/debian_version ||
    fail "Quillmoor builds on Debian 12; this machine is not Debian 12."
  command -v node >/dev/null && node --version | grep -q '^v20\.' ||
    fail "Quillmoor needs Node.js 20 (node --version should print v20.x)."
}

install_packages() {
  local wanted missing=()
  while read -r wanted; do
    case "$wanted" in '' | \#*) continue ;; esac
    dpkg-query -W -f='${Status}' "$wanted" 2>/dev/null | grep -q 'install ok installed' || missing+=("$wanted")
  done <"$ROOT/scripts/packages.txt"
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] ||
    fail "These Debian packages are missing and installing them needs root: ${missing[*]}"
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_interface() {
  [ -f "$ROOT/ui/package.json" ] || return 0
  (cd "$ROOT/ui" && npm ci --no-audit --no-fund && npm run build)
}

build_program() {
  cmake --preset default -S "$ROOT" >/dev/null
  cmake --build "$ROOT/build" -j"${QM_JOBS:-4}"
}
