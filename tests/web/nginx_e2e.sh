#!/bin/bash
# Two qvweb processes on one data folder behind nginx, as the README sets
# them up: a log-in holds on both, a change made on one from a version the
# other already changed is refused, a user added to the users file logs in
# at once, and a log-out on one ends the session on the other.
#
# usage: nginx_e2e.sh QVWEB QVTOOL
# Skipped (exit 77) where nginx is not installed. Everything it starts runs
# on loopback ports, as the current user, under a temporary folder that is
# removed at the end.
set -u
QVWEB=$1
QVTOOL=$2
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3
if [ ! -x "$NGINX" ] || ! command -v curl >/dev/null; then
    echo "skipped: nginx or curl is not installed (scripts/bootstrap servers)"
    exit 77
fi

tmp=$(mktemp -d /tmp/qvweb-nginx-XXXXXX)
pids=()
cleanup() {
    [ -s "$tmp/nginx/nginx.pid" ] && kill "$(cat "$tmp/nginx/nginx.pid")" 2>/dev/null
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
expect() {  # expect WHAT GOT WANTED
    if [ "$2" = "$3" ]; then echo "ok: $1"; else fail "$1: got '$2', wanted '$3'"; fi
}
# Polls (10 s at most) until the command succeeds.
until_true() {
    for _ in $(seq 100); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    return 1
}

curl_() { curl -sS --max-time 10 "$@"; }
status() { curl_ -o /dev/null -w '%{http_code}' "$@"; }

"$QVTOOL" demo "$tmp/d" --problems 20 >/dev/null || { echo "qvtool demo failed"; exit 1; }
printf 'alice-secret\n' | "$QVWEB" passwd "$tmp/users" alice --role staff 2>/dev/null || exit 1

ports=()
for i in 1 2; do
    "$QVWEB" "$tmp/d" --listen 127.0.0.1:0 --users "$tmp/users" --workers 2 \
        --access-log "$tmp/access-$i.log" 2>"$tmp/errors-$i.log" &
    pids+=($!)
    until_true grep -q "serving" "$tmp/errors-$i.log" || { cat "$tmp/errors-$i.log"; echo "qvweb $i did not start"; exit 1; }
    ports+=("$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$tmp/errors-$i.log" | head -1)")
done
P1=${ports[0]}
P2=${ports[1]}

# nginx on a free loopback port, with its own configuration, pid file, logs
# and temporary folders, in the foreground of a background job.
mkdir -p "$tmp/nginx/logs"
started=
for attempt in 1 2 3; do
    NP=$("$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    user_line=
    [ "$(id -u)" = 0 ] && user_line="user $(id -un) $(id -gn);"
    cat >"$tmp/nginx/nginx.conf" <<EOF
$user_line
daemon off;
worker_processes 1;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log;
events { worker_connections 64; }
http {
    access_log $tmp/nginx/logs/access.log;
    client_body_temp_path $tmp/nginx/body;
    proxy_temp_path $tmp/nginx/proxy;
    fastcgi_temp_path $tmp/nginx/fastcgi;
    uwsgi_temp_path $tmp/nginx/uwsgi;
    scgi_temp_path $tmp/nginx/scgi;

    upstream qvweb {
        server 127.0.0.1:$P1;
        server 127.0.0.1:$P2;
        keepalive 8;
    }
    server {
        listen 127.0.0.1:$NP;
        location / {
            proxy_pass http://qvweb;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_set_header Host \$http_host;
            proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
            proxy_set_header X-Forwarded-Proto \$scheme;
        }
    }
}
EOF
    "$NGINX" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" -e "$tmp/nginx/logs/error.log" &
    pids+=($!)
    if until_true curl_ -o /dev/null "http://127.0.0.1:$NP/login"; then
        started=1
        break
    fi
    kill "${pids[-1]}" 2>/dev/null
    wait "${pids[-1]}" 2>/dev/null
done
if [ -z "$started" ]; then
    cat "$tmp/nginx/logs/error.log"
    echo "nginx did not start"
    exit 1
fi
N="http://127.0.0.1:$NP"
echo "qvweb on $P1 and $P2, nginx on $NP"

# A log-in through nginx holds on both processes.
expect "log-in through nginx" "$(status -c "$tmp/jar" -d 'name=alice&password=alice-secret&next=/' "$N/login")" 303
cookie=$(awk '$6 == "qvsession" { print "qvsession=" $7 }' "$tmp/jar")
for i in 1 2 3 4; do
    expect "page $i through nginx" "$(status -H "Cookie: $cookie" "$N/report")" 200
done
until_true grep -q " alice GET /report 200 " "$tmp/access-1.log" || fail "no page served by process 1"
until_true grep -q " alice GET /report 200 " "$tmp/access-2.log" || fail "no page served by process 2"
csrf=$(curl_ -H "Cookie: $cookie" "$N/report" | sed -n 's/.*name="csrf" value="\([0-9a-f]*\)".*/\1/p' | head -1)
expect "the form token is the same on both" \
    "$(curl_ -H "Cookie: $cookie" "http://127.0.0.1:$P2/report" | grep -c "value=\"$csrf\"")" 1

# A change from a version the other process already changed is refused.
version=$(curl_ -H "Cookie: $cookie" "http://127.0.0.1:$P1/api/v1/problems/1001" |
    sed -n 's/.*"version":"\([^"]*\)".*/\1/p')
[ -n "$version" ] || fail "no version of problem 1001"
put() {  # put PORT BODY
    status -X PUT -H "Cookie: $cookie" -H "X-CSRF-Token: $csrf" -H "If-Match: \"$version\"" \
        -H "Content-Type: application/json" --data "$2" "http://127.0.0.1:$1/api/v1/problems/1001"
}
expect "a change on process 1" "$(put "$P1" '{"description":"changed on one"}')" 200
expect "the same version's change on process 2" "$(put "$P2" '{"description":"changed on two"}')" 409

# A user added while both serve logs in through either.
printf 'bob-secret-1\n' | "$QVWEB" passwd "$tmp/users" bob 2>/dev/null
for p in "$P1" "$P2"; do
    expect "a new user logs in on $p" "$(status -d 'name=bob&password=bob-secret-1' "http://127.0.0.1:$p/login")" 303
done

# Out on process 2: out on process 1 and through nginx too.
expect "log-out on process 2" \
    "$(status -H "Cookie: $cookie" -d "csrf=$csrf" "http://127.0.0.1:$P2/logout")" 303
expect "the session on process 1 after it" "$(status -H "Cookie: $cookie" "http://127.0.0.1:$P1/report")" 303
for i in 1 2; do
    expect "the session through nginx after it ($i)" "$(status -H "Cookie: $cookie" "$N/report")" 303
done
grep -q "${cookie#qvsession=}" "$tmp/d/qvweb-sessions" && fail "the session id is in the store"

if [ "$failures" -ne 0 ]; then
    echo "--- nginx error log"; cat "$tmp/nginx/logs/error.log"
    echo "--- qvweb 1"; cat "$tmp/errors-1.log"
    echo "--- qvweb 2"; cat "$tmp/errors-2.log"
    exit 1
fi
echo "two processes behind nginx: all checks passed"
