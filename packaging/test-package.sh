#!/usr/bin/env bash
# Builds the Debian package of a build folder (cpack), checks its contents, extracts it into a
# temporary root with dpkg -x and runs the installed quorserver on the installed demo, fetching
# pages:   packaging/test-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$build/package-test
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/quorserver_*.deb)
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"
dpkg-deb --info "$deb" >"$work/info"
grep -q '^ Package: quorserver$' "$work/info" || fail "package name"
grep -q '^ Depends: .*libc6' "$work/info" || fail "no library dependencies: $(cat "$work/info")"
dpkg-deb --contents "$deb" >"$work/contents"
for path in ./usr/bin/quorserver ./usr/bin/quorbuild ./usr/bin/quorindex ./usr/bin/quordump \
  ./usr/share/man/man1/quorserver.1 ./usr/share/man/man1/quordump.1 \
  ./usr/share/quorserver/demo/Wikipedia.quor ./usr/share/quorserver/demo/quor.index.quor \
  ./usr/share/quorserver/demo/Static/emptysquare.png ./etc/quorserver/QuorServer.ini \
  ./usr/lib/systemd/system/quorserver.service ./usr/lib/systemd/system/quorserver@.service \
  ./usr/share/doc/quorserver/examples/nginx/quorserver.conf ./usr/lib/sysusers.d/quorserver.conf; do
  grep -q " $path\$" "$work/contents" || fail "$path missing from the package"
done
programs=(quorserver quorbuild quorindex quordump)
if [ -x "$build/tools/quorreader" ]; then
  programs+=(quorreader)
  for path in ./usr/bin/quorreader ./usr/share/man/man1/quorreader.1 \
    ./usr/share/applications/quorreader.desktop; do
    grep -q " $path\$" "$work/contents" || fail "$path missing from the package"
  done
  grep -q '^ Depends: .*libqt6widgets6' "$work/info" || fail "no Qt dependency: $(cat "$work/info")"
fi
if grep -q '/\.[^/]*stamp$' "$work/contents"; then fail "build stamps in the package"; fi
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q '^./conffiles$' || fail "no conffiles"

root=$work/root
dpkg -x "$deb" "$root"
if [ -f "$root/usr/share/applications/quorreader.desktop" ]; then
  desktop-file-validate "$root/usr/share/applications/quorreader.desktop" ||
    fail "quorreader.desktop is no valid menu entry"
fi
unit=$root/usr/lib/systemd/system/quorserver.service
grep -q '^ExecStart=/usr/bin/quorserver --data ${QUOR_DATA} --config /etc/quorserver/QuorServer.ini $QUOR_OPTIONS$' \
  "$unit" || fail "ExecStart: $(grep ExecStart "$unit")"
grep -q '^Environment=QUOR_DATA=/usr/share/quorserver/demo$' "$unit" || fail "QUOR_DATA"
grep -q '^LimitNOFILE=65536$' "$unit" || fail "LimitNOFILE"
# The template: its instance name is the port, on loopback only.
template=$root/usr/lib/systemd/system/quorserver@.service
grep -q '^ExecStart=/usr/bin/quorserver --data ${QUOR_DATA} --config /etc/quorserver/QuorServer.ini --port %i --listen 127.0.0.1 $QUOR_OPTIONS$' \
  "$template" || fail "template ExecStart: $(grep ExecStart "$template")"
grep -q '^Description=.*(port %i)$' "$template" || fail "template Description"
for program in "${programs[@]}"; do
  [ "$("$root/usr/bin/$program" --version)" = "$program $(cat "$build/quor-version")" ] ||
    fail "$program --version"
done

# The installed server on the installed demo and configuration.
log=$work/server.log
"$root/usr/bin/quorserver" --data "$root/usr/share/quorserver/demo" \
  --config "$root/etc/quorserver/QuorServer.ini" --port 0 --listen 127.0.0.1 2>"$log" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
port=
for _ in $(seq 1 600); do
  port=$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' "$log")
  [ -n "$port" ] && break
  kill -0 $pid 2>/dev/null || { cat "$log"; fail "quorserver ended"; }
  sleep 0.1
done
[ -n "$port" ] || { cat "$log"; fail "quorserver did not listen"; }
fetch() { curl -s -o "$work/page" -w '%{http_code}' "http://127.0.0.1:$port$1"; }
[ "$(fetch /)" = 200 ] && grep -q 'Willkommen in Quorbach' "$work/page" || fail "main page"
[ "$(fetch '/Wikipedia/0/Suche?q=M%C3%BChle')" = 200 ] && grep -q 'Treffer' "$work/page" ||
  fail "search"
[ "$(fetch /Debian-Referenz)" = 200 ] || fail "the imported book"
kill -TERM $pid
wait $pid || fail "quorserver exited with $?"
trap - EXIT
echo "installed package serves the demo"
