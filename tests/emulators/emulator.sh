#!/usr/bin/env bash
# Installs, starts and stops the store emulators the cloud tests run against.
#   emulator.sh install                 npm ci from the committed lockfile (when not done yet)
#   emulator.sh start azurite|s3rver DIR  starts one on 127.0.0.1 at a free port; writes DIR/state
#   emulator.sh stop DIR                stops it by its process id
# Each emulator is killed after a fixed limit even if no one stops it. Without node or npm the
# emulator is marked missing (the tests skip); under CI=true that is a failure.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
LIMIT_SECONDS=1800

missing() {
  if [ "${CI:-}" = "true" ]; then echo "emulator: $1" >&2; exit 1; fi
  echo "emulator: $1 (cloud tests against it will be skipped)" >&2
}

case "${1:-}" in
  install)
    command -v node >/dev/null && command -v npm >/dev/null || { missing "node and npm are not installed"; exit 0; }
    # One installer at a time; the stamp says the lockfile was installed as it stands.
    exec 9>"$HERE/.install.lock"
    flock -w 600 9
    if [ -f "$HERE/node_modules/.tessik-stamp" ] && cmp -s "$HERE/package-lock.json" "$HERE/node_modules/.tessik-stamp"; then
      exit 0
    fi
    (cd "$HERE" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$HERE/package-lock.json" "$HERE/node_modules/.tessik-stamp"
    ;;
  start)
    kind="$2"; dir="$3"
    rm -rf "$dir"; mkdir -p "$dir/data"
    if [ ! -x "$HERE/node_modules/.bin/$kind" ] && [ ! -x "$HERE/node_modules/.bin/azurite-blob" ]; then
      missing "$kind is not installed"; echo "missing" > "$dir/state"; exit 0
    fi
    for attempt in 1 2 3 4 5; do
      port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();});')
      case "$kind" in
        azurite)
          setsid timeout -s KILL "$LIMIT_SECONDS" "$HERE/node_modules/.bin/azurite-blob" --blobHost 127.0.0.1 \
            --blobPort "$port" --location "$dir/data" --disableTelemetry --silent --skipApiVersionCheck \
            </dev/null >"$dir/log" 2>&1 &
          ;;
        s3rver)
          NODE_OPTIONS=--openssl-legacy-provider setsid timeout -s KILL "$LIMIT_SECONDS" \
            "$HERE/node_modules/.bin/s3rver" --address 127.0.0.1 --port "$port" --directory "$dir/data" --silent \
            --configure-bucket tessik-test --configure-bucket tessik-bench </dev/null >"$dir/log" 2>&1 &
          ;;
        *) echo "unknown emulator $kind" >&2; exit 2 ;;
      esac
      pid=$!
      for i in $(seq 1 100); do
        if ! kill -0 "$pid" 2>/dev/null; then break; fi
        if node -e 'const c=require("net").connect(+process.argv[1],"127.0.0.1",()=>process.exit(0));c.on("error",()=>process.exit(1));' "$port"; then
          echo "$kind $port $pid" > "$dir/state"
          exit 0
        fi
        sleep 0.1
      done
      kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
    done
    cat "$dir/log" >&2 || true
    echo "emulator: $kind did not start" >&2
    exit 1
    ;;
  stop)
    dir="$2"
    if [ -f "$dir/state" ]; then
      read -r _ _ pid < "$dir/state" || true
      if [ -n "${pid:-}" ]; then kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true; fi
    fi
    ;;
  *) echo "usage: $0 install | start azurite|s3rver DIR | stop DIR" >&2; exit 2 ;;
esac
