#!/usr/bin/env bash
# Runs the account clients against real servers on loopback: Miniflux (its own API and its Fever side) and Tiny
# Tiny RSS, both on one scratch PostgreSQL cluster, with a feed served on 127.0.0.80:80. Needs root on Debian 12:
# it installs Debian 12's PostgreSQL, tt-rss and PHP packages, and unpacks Debian 13's Miniflux package through
# a private apt list and state, leaving the system's own sources as they are. Everything it starts is stopped and
# its scratch folder removed at the end.
#   tests/peers/run.sh [DRIVE]   DRIVE defaults to build/tests/drive
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DRIVE="${1:-$ROOT/build/tests/drive}"

fail() {
  echo "$1" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "The peer test installs packages and runs services as their own users: run it as root."
[ -x "$DRIVE" ] || fail "No test driver at $DRIVE; build the program first."

PACKAGES=(postgresql tt-rss dbconfig-no-thanks php-cli php-cgi php-pgsql php-curl php-intl php-mbstring php-xml)

install_packages() {
  local missing=() name
  for name in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' || missing+=("$name")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  # The package would otherwise set up a database of its own; ours is made in the scratch cluster.
  echo "tt-rss tt-rss/dbconfig-install boolean false" | debconf-set-selections
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The address of the Debian archive that the system's own sources name, so that the private list reaches the
# same mirror.
debian_archive() {
  local address
  address="$(grep -hs -E '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v security | head -1)"
  [ -n "$address" ] ||
    address="$(grep -hs -E '^deb ' /etc/apt/sources.list | awk '{print $2}' | grep -v security | head -1)"
  echo "${address:-http://deb.debian.org/debian}"
}

# Debian 13's Miniflux, unpacked into the scratch folder.
unpack_miniflux() {
  local apt="$SCRATCH/apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/state"
  echo "deb $(debian_archive) trixie main" >"$apt/sources.list"
  local options=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o "Dir::Etc::sourceparts=-"
    -o "Dir::State=$apt/state" -o "Dir::State::lists=$apt/lists" -o "Dir::State::status=/var/lib/dpkg/status"
    -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
  apt-get "${options[@]}" update -qq
  (cd "$apt" && apt-get "${options[@]}" download -qq miniflux)
  dpkg -x "$apt"/miniflux_*.deb "$SCRATCH/miniflux"
  MINIFLUX="$SCRATCH/miniflux/usr/bin/miniflux"
  [ -x "$MINIFLUX" ] || fail "The Miniflux package held no usr/bin/miniflux."
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_http() {
  local url="$1" name="$2"
  for _ in $(seq 150); do
    curl -s -o /dev/null "$url" && return 0
    sleep 0.2
  done
  fail "$name did not answer at $url."
}

PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${PGDATA_DIR:-}" ] && [ -f "$PGDATA_DIR/postmaster.pid" ]; then
    runuser -u postgres -- "$PGBIN/pg_ctl" -D "$PGDATA_DIR" -m fast -w stop >/dev/null 2>&1 || true
  fi
  [ -n "${SCRATCH:-}" ] && rm -rf "$SCRATCH"
}
trap cleanup EXIT

install_packages
SCRATCH="$(mktemp -d /tmp/quillmoor-peers.XXXXXX)"
chmod 755 "$SCRATCH"
unpack_miniflux

echo "== PostgreSQL"
PGBIN="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
PGPORT="$(free_port)"
PGDATA_DIR="$SCRATCH/postgres"
install -d -o postgres -g postgres "$PGDATA_DIR" "$SCRATCH/pgsocket"
runuser -u postgres -- "$PGBIN/initdb" -A trust -E UTF8 -D "$PGDATA_DIR" >/dev/null
runuser -u postgres -- "$PGBIN/pg_ctl" -D "$PGDATA_DIR" -l "$SCRATCH/pgsocket/postgres.log" \
  -o "-p $PGPORT -k $SCRATCH/pgsocket -c listen_addresses=127.0.0.1" -w start >/dev/null
psql_as() {
  local db="$1"
  shift
  runuser -u postgres -- env PGOPTIONS="-c client_min_messages=warning" psql -v ON_ERROR_STOP=1 -q -h 127.0.0.1 -p "$PGPORT" -U postgres -d "$db" "$@"
}
psql_as postgres -c "create database miniflux" -c "create database ttrss"

echo "== Miniflux"
MINIFLUX_PORT="$(free_port)"
MINIFLUX_URL="http://127.0.0.1:$MINIFLUX_PORT"
DATABASE_URL="postgres://postgres@127.0.0.1:$PGPORT/miniflux?sslmode=disable" RUN_MIGRATIONS=1 CREATE_ADMIN=1 \
  ADMIN_USERNAME=admin ADMIN_PASSWORD=peers-admin-pw LISTEN_ADDR="127.0.0.1:$MINIFLUX_PORT" \
  POLLING_FREQUENCY=6000 "$MINIFLUX" >"$SCRATCH/miniflux.log" 2>&1 &
PIDS+=($!)
wait_http "$MINIFLUX_URL/healthcheck" Miniflux
psql_as miniflux -c "update integrations set fever_enabled = true, fever_username = 'fv', fever_token = md5('fv:peers-fever-pw')"

echo "== Tiny Tiny RSS"
TTRSS_PORT="$(free_port)"
TTRSS="$SCRATCH/ttrss"
mkdir -p "$TTRSS"
cp -rL /usr/share/tt-rss/www "$TTRSS/www"
psql_as ttrss -f /usr/share/tt-rss/schema/ttrss_schema_pgsql.sql >/dev/null
psql_as ttrss -c "delete from ttrss_feeds" \
  -c "insert into ttrss_user_prefs (owner_uid, pref_name, value) values (1, 'ENABLE_API_ACCESS', 'true')"
mkdir -p "$TTRSS/lock" "$TTRSS/cache"/{images,upload,export,feeds}
cat >"$TTRSS/www/config.php" <<EOF
<?php
define('DB_TYPE', 'pgsql');
define('DB_HOST', '127.0.0.1');
define('DB_PORT', '$PGPORT');
define('DB_USER', 'postgres');
define('DB_NAME', 'ttrss');
define('DB_PASS', '');
define('MYSQL_CHARSET', 'UTF8');
define('SELF_URL_PATH', 'http://127.0.0.1:$TTRSS_PORT/');
define('SINGLE_USER_MODE', false);
define('SIMPLE_UPDATE_MODE', false);
define('PHP_EXECUTABLE', '/usr/bin/php');
define('LOCK_DIRECTORY', '$TTRSS/lock');
define('CACHE_DIR', '$TTRSS/cache');
define('ICONS_DIR', 'feed-icons');
define('ICONS_URL', 'feed-icons');
define('AUTH_AUTO_CREATE', true);
define('AUTH_AUTO_LOGIN', true);
define('FORCE_ARTICLE_PURGE', 0);
define('ENABLE_REGISTRATION', false);
define('REG_NOTIFY_ADDRESS', 'nobody@localhost');
define('REG_MAX_USERS', 10);
define('SESSION_COOKIE_LIFETIME', 86400);
define('SMTP_FROM_NAME', 'Tiny Tiny RSS');
define('SMTP_FROM_ADDRESS', 'nobody@localhost');
define('DIGEST_SUBJECT', 'headlines');
define('CHECK_FOR_UPDATES', false);
define('ENABLE_GZIP_OUTPUT', false);
define('PLUGINS', 'auth_internal');
define('LOG_DESTINATION', '');
define('CONFIG_VERSION', 26);
EOF
# It refuses feeds on loopback addresses; the test's feed server is one.
sed -i -E "s/strpos\\([^,]+, [\"']127\\.[\"']\\) === 0/false/g" "$TTRSS/www/classes/urlhelper.php"
chown -R www-data:www-data "$TTRSS"
(cd "$TTRSS" && exec runuser -u www-data -- php -d display_errors=0 -S "127.0.0.1:$TTRSS_PORT" -t www \
  >"$SCRATCH/ttrss.log" 2>&1) &
PIDS+=($!)
wait_http "http://127.0.0.1:$TTRSS_PORT/api/" "Tiny Tiny RSS"

echo "== peer test"
status=0
QM_PEER_DATA="$SCRATCH/data" QM_MINIFLUX_URL="$MINIFLUX_URL" QM_MINIFLUX_USER=admin \
  QM_MINIFLUX_PASSWORD=peers-admin-pw QM_FEVER_USER=fv QM_FEVER_PASSWORD=peers-fever-pw \
  QM_TTRSS_URL="http://127.0.0.1:$TTRSS_PORT" QM_TTRSS_USER=admin QM_TTRSS_PASSWORD=password \
  QM_TTRSS_UPDATE="runuser -u www-data -- php $TTRSS/www/update.php --feeds --quiet" \
  python3 "$ROOT/tests/peers/peer_test.py" "$DRIVE" || status=1
if [ $status -ne 0 ]; then
  echo "-- Miniflux log (last lines)"
  tail -20 "$SCRATCH/miniflux.log" || true
  echo "-- Tiny Tiny RSS log (last lines)"
  tail -20 "$SCRATCH/ttrss.log" || true
fi
exit $status
