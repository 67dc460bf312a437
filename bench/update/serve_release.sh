# Sourced by the update benches: a throw-away CA and a localhost certificate,
# a random release of $size_mb MiB signed with the tests' key, served over
# HTTPS on 127.0.0.1:$port from $work/www, a temporary folder that goes, with
# the server, when the caller ends. Sets $work and $url.

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=bench CA" \
    -keyout "$work/ca.key" -out "$work/ca.crt" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > "$work/ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
    -CAcreateserial -days 1 -extfile "$work/ext" -out "$work/server.crt" 2>/dev/null

mkdir "$work/www"
# "MZ" first: the release is itself an installer, as a Windows release is.
{ printf 'MZ'; head -c "$((size_mb * 1024 * 1024 - 2))" /dev/urandom; } > "$work/www/release.bin"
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
