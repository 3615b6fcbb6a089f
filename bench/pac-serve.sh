#!/bin/sh
# PAC serving rate against nginx (one worker) serving the same bytes from a file, one request
# per connection, taking turns in the same run; then per-request latency from a probe that
# records every request. Usage: pac-serve.sh BUILD [ROUNDS] [SECONDS] [small|large|flood]
# "large" serves a 1.1 MB PAC instead of a 9 KB one (CPU per request is the figure to watch);
# "flood" measures each server's rate alone and while 2,000 idle connections reconnect
# whenever closed (bench_pac_flood), and compares the two.
# Short rounds in alternating order, so that load from other programs falls on both alike.
set -eu
build=$(cd "${1:-build}" && pwd)
rounds=${2:-6}
seconds=${3:-5}
mode=${4:-small}
for tool in wrk nginx; do
    command -v $tool >/dev/null 2>&1 || [ -x /usr/sbin/$tool ] || { echo "$tool missing: scripts/install-deps --bench"; exit 1; }
done
nginx=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
pac_pid=""
nginx_pid=""
flood_pid=""
cleanup() {
    [ -n "$flood_pid" ] && kill "$flood_pid" 2>/dev/null || true
    [ -n "$pac_pid" ] && kill "$pac_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

probe="$build/bench/bench_pac_probe"
free_port() { "$probe" free-port; }

# A PAC of a typical size: 40 tunnels with a few patterns each and some exceptions (~9 KB);
# the large one has 1,000 tunnels with ten patterns each (~1.1 MB).
lines=100
[ "$mode" = large ] && lines=11300
{
    echo 'function FindProxyForURL(url, host) {'
    i=0
    while [ $i -lt 10 ]; do
        echo "    if (shExpMatch(host, \"*.internal$i.example\")) return \"DIRECT\"; // exception"
        i=$((i + 1))
    done
    i=0
    while [ $i -lt $lines ]; do
        echo "    if (shExpMatch(host, \"*.svc$i.corp.example\")) return \"SOCKS5 127.0.0.1:$((21000 + i % 40))\"; // Tunnel $((i % 40))"
        i=$((i + 1))
    done
    echo '    return "DIRECT";'
    printf '}'
} > "$work/proxy.pac"

pac_port=$(free_port)
"$build/bench/bench_pac_server" "$pac_port" "$work/proxy.pac" > "$work/pac.out" &
pac_pid=$!

nginx_port=$(free_port)
mkdir -p "$work/nginx"
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
master_process off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
worker_rlimit_nofile 8192;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    types { application/x-ns-proxy-autoconfig pac; }
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    server {
        listen 127.0.0.1:$nginx_port backlog=1024;
        root $work;
        location / { try_files /proxy.pac =404; }
    }
}
CONF
"$nginx" -c "$work/nginx.conf" -p "$work" 2>>"$work/nginx-error.log" &
nginx_pid=$!

# Both answer before measuring.
tries=0
until "$probe" "$pac_port" body >/dev/null 2>&1 && "$probe" "$nginx_port" body >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && { echo "servers did not start"; cat "$work/nginx-error.log"; exit 1; }
    sleep 0.1
done
for port in "$pac_port" "$nginx_port"; do
    "$probe" "$port" body | cmp -s - "$work/proxy.pac" || { echo "the server on $port answers other bytes"; exit 1; }
done

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# wrk's "Requests/sec" and the server's CPU time per 1,000 requests.
measure() {
    name=$1 port=$2 pid=$3
    before=$(cpu_ticks "$pid")
    out=$(wrk -t2 -c50 -d"${seconds}s" -H 'Connection: close' "http://127.0.0.1:$port/proxy.pac")
    after=$(cpu_ticks "$pid")
    rate=$(printf '%s\n' "$out" | awk '/Requests\/sec/ { print $2 }')
    total=$(printf '%s\n' "$out" | awk '/requests in/ { print $1 }')
    errors=$(printf '%s\n' "$out" | awk '/Socket errors/ { print $0 }')
    hz=$(getconf CLK_TCK)
    cpu=$(awk -v t=$((after - before)) -v n="$total" -v hz="$hz" 'BEGIN { printf "%.1f", t * 1000 / hz / n * 1000 }')
    printf '  %-6s %10s req/s   %6s ms CPU per 1k requests %s\n' "$name" "$rate" "$cpu" "$errors" >&2
    case $name in ferrobay | nginx) echo "$cpu" >> "$work/cpu-$name" ;; esac
    echo "$rate"
}

median() {
    sort -n "$1" | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %.2fx, lowest %.2fx, highest %.2fx over %d rounds\n", m, v[1], v[NR], NR }'
}

# The rate of one server while the flood holds 2,000 idle connections to it.
flooded() {
    name=$1 port=$2 pid=$3
    "$build/bench/bench_pac_flood" "$port" 2000 $((seconds * 3 + 30)) > "$work/flood.out" 2>"$work/flood.err" &
    flood_pid=$!
    until grep -q ready "$work/flood.out" 2>/dev/null; do sleep 0.1; done
    sleep 1
    measure "$name+flood" "$port" "$pid"
    kill "$flood_pid" 2>/dev/null || true
    wait "$flood_pid" 2>/dev/null || true
    flood_pid=""
}

echo "PAC size: $(wc -c < "$work/proxy.pac") bytes; wrk -t2 -c50 -d${seconds}s, Connection: close; $(nproc) CPUs"
r=1
while [ $r -le "$rounds" ]; do
    echo "round $r"
    if [ "$mode" = flood ]; then
        for server in ferrobay nginx; do
            if [ $server = ferrobay ]; then port=$pac_port pid=$pac_pid; else port=$nginx_port pid=$nginx_pid; fi
            alone=$(measure $server "$port" "$pid")
            with=$(flooded $server "$port" "$pid")
            ratio=$(awk -v a="$with" -v b="$alone" 'BEGIN { printf "%.2f", a / b }')
            echo "  $server under the flood: ${ratio}x its own rate"
            echo "$ratio" >> "$work/ratios-$server"
        done
    else
        if [ $((r % 2)) -eq 1 ]; then
            pac=$(measure ferrobay "$pac_port" "$pac_pid")
            ngx=$(measure nginx "$nginx_port" "$nginx_pid")
        else
            ngx=$(measure nginx "$nginx_port" "$nginx_pid")
            pac=$(measure ferrobay "$pac_port" "$pac_pid")
        fi
        ratio=$(awk -v a="$pac" -v b="$ngx" 'BEGIN { printf "%.2f", a / b }')
        echo "  ratio  ${ratio}x nginx"
        echo "$ratio" >> "$work/ratios"
    fi
    r=$((r + 1))
done
if [ "$mode" = flood ]; then
    printf 'ferrobay under the flood, of its own rate: '; median "$work/ratios-ferrobay"
    printf 'nginx under the flood, of its own rate:    '; median "$work/ratios-nginx"
    exit 0
fi
printf 'rate against nginx: '; median "$work/ratios"
if [ -s "$work/cpu-ferrobay" ]; then
    paste "$work/cpu-ferrobay" "$work/cpu-nginx" | awk '{ print $1 / $2 }' > "$work/cpu-ratios"
    printf 'CPU per request against nginx: '; median "$work/cpu-ratios"
fi

echo "latency, 20000 requests, 4 clients, one connection each:"
printf '  ferrobay '; "$probe" "$pac_port" 20000 4
printf '  nginx    '; "$probe" "$nginx_port" 20000 4
