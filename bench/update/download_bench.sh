#!/bin/sh
# Release download plus signature check over loopback HTTPS: the updater's own
# code (update_download_bench) beside curl and minisign on the same file.
#
#   bench/update/download_bench.sh BUILD_DIR [SIZE_MB] [RUNS]
#
# BUILD_DIR must have been configured with -DOVRA_BUILD_BENCHMARKS=ON; the
# script builds the bench program there. Everything else lives in a temporary
# folder that is removed at the end.
set -eu

build=${1:?usage: download_bench.sh BUILD_DIR [SIZE_MB] [RUNS]}
size_mb=${2:-100}
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
key_dir=$here/../../tests/fixtures/update_key
port=${OVRA_BENCH_PORT:-18443}

cmake --build "$build" --target update_download_bench >/dev/null
bench=$(find "$build" -name update_download_bench -type f -perm -u+x | head -n 1)

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A throw-away certificate authority and a server certificate for localhost.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=bench CA" \
    -keyout "$work/ca.key" -out "$work/ca.crt" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > "$work/ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
    -CAcreateserial -days 1 -extfile "$work/ext" -out "$work/server.crt" 2>/dev/null

mkdir "$work/www"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$work/www/release.bin"
minisign -S -W -s "$key_dir/test.key" -m "$work/www/release.bin" \
    -x "$work/release.minisig" </dev/null >/dev/null

python3 - "$work" "$port" <<'PY' &
import http.server, ssl, sys, functools
work, port = sys.argv[1], int(sys.argv[2])
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=work + "/www")
server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(work + "/server.crt", work + "/server.key")
server.socket = ctx.wrap_socket(server.socket, server_side=True)
server.serve_forever()
PY
server_pid=$!
url=https://localhost:$port/release.bin
for _ in $(seq 50); do
    curl -s --cacert "$work/ca.crt" -o /dev/null -r 0-0 "$url" && break
    sleep 0.1
done

echo "== updater: download_release (hashing as the bytes arrive) + the signature check, ${size_mb} MiB, $runs runs"
/usr/bin/time -f "bench process: peak RSS %M KiB, user %U s, system %S s" \
    "$bench" "$url" "$work/ca.crt" "$work/release.minisig" "$key_dir/test.pub" "$runs" \
    | tee "$work/updater.out"

echo "== curl -o /dev/null, then minisign -V (same file, from disk)"
: > "$work/tools.out"
for run in $(seq "$runs"); do
    t0=$(date +%s%N)
    curl -s --cacert "$work/ca.crt" -o /dev/null "$url"
    t1=$(date +%s%N)
    minisign -V -q -p "$key_dir/test.pub" -m "$work/www/release.bin" -x "$work/release.minisig"
    t2=$(date +%s%N)
    echo "run $run: curl $(( (t1 - t0) / 1000000 )) ms, minisign -V $(( (t2 - t1) / 1000000 )) ms"
    echo "$(( (t1 - t0) / 1000 )) $(( (t2 - t1) / 1000 ))" >> "$work/tools.out"
done
/usr/bin/time -f "peak RSS of curl: %M KiB" \
    curl -s --cacert "$work/ca.crt" -o /dev/null "$url"
/usr/bin/time -f "peak RSS of minisign -V: %M KiB" \
    minisign -V -q -p "$key_dir/test.pub" -m "$work/www/release.bin" -x "$work/release.minisig"

# Medians of the tools (microseconds in the file) against the updater's.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
curl_us=$(cut -d' ' -f1 "$work/tools.out" | median)
minisign_us=$(cut -d' ' -f2 "$work/tools.out" | median)
updater_ms=$(sed -n 's/^updater_total_ms //p' "$work/updater.out")
awk -v u="$updater_ms" -v c="$curl_us" -v m="$minisign_us" 'BEGIN {
    t = (c + m) / 1000
    printf "== medians: updater %.1f ms; curl %.1f ms + minisign -V %.1f ms = %.1f ms; ratio %.2fx\n",
           u, c / 1000, m / 1000, t, u / t
}'
