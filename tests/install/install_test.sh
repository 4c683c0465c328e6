#!/usr/bin/env bash
# install_test.sh BUILD_DIR: see CMakeLists.txt beside this file.
set -uo pipefail
build=$1
tmp=$(mktemp -d /tmp/mivo-install-XXXXXX)
root=$tmp/root
server_pid=
ok=0

cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
    fi
    if [ "$ok" -eq 1 ]; then
        rm -rf "$tmp"
    else
        echo "kept for a look: $tmp" >&2
    fi
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$root" "$tmp/packages" "$tmp/elsewhere"
if command -v dpkg-deb >/dev/null; then
    echo "-- packages"
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/packages" >"$tmp/cpack.log" 2>&1 ||
        { cat "$tmp/cpack.log"; fail "cpack could not make the packages"; }
    for name in mivogame mivo-server; do
        deb=$(ls "$tmp/packages/${name}_"*.deb 2>/dev/null | head -n1)
        [ -n "$deb" ] || fail "no package $name in $(ls "$tmp/packages")"
        [ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "$deb is not named $name"
        dpkg-deb -x "$deb" "$root" || fail "could not unpack $deb"
    done
    server_deb=$(ls "$tmp/packages/mivo-server_"*.deb)
    dpkg-deb -c "$server_deb" | grep -q '/usr/share/mivogame/' &&
        fail "the server package carries the game's resources"
    dpkg-deb -I "$server_deb" postinst >/dev/null || fail "the server package has no postinst"
else
    echo "-- no dpkg-deb: DESTDIR install"
    DESTDIR=$root cmake --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 ||
        { cat "$tmp/install.log"; fail "cmake --install failed"; }
fi

echo "-- files"
for f in usr/bin/mivogame usr/bin/mivo-server usr/bin/mivo-board; do
    [ -x "$root/$f" ] || fail "$f missing or not executable"
done
for f in usr/share/mivogame/csbFile/GameLayer.csb usr/share/mivogame/fonts/DejaVuSans.ttf \
    usr/share/applications/org.mivogame.MivoGame.desktop \
    usr/share/metainfo/org.mivogame.MivoGame.metainfo.xml \
    usr/lib/systemd/system/mivo-server.service; do
    [ -s "$root/$f" ] || fail "$f missing"
done
for size in 16 24 32 48 64 128 256 512; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/mivogame.png
    [ -s "$icon" ] || fail "no ${size}px icon"
done

unit=$root/usr/lib/systemd/system/mivo-server.service
grep -qx 'ExecStart=/usr/bin/mivo-server --data-dir /var/lib/mivo-server $MIVO_SERVER_ARGS' "$unit" ||
    fail "the unit does not start the installed server on its state folder"
for line in DynamicUser=yes User=mivo-server StateDirectory=mivo-server Restart=on-failure \
    NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes ProtectHome=yes; do
    grep -qx "$line" "$unit" || fail "the unit lacks $line"
done
if command -v systemd-analyze >/dev/null; then
    # The unpacked server stands in for /usr/bin/mivo-server, which verify
    # wants to exist.
    mkdir -p "$tmp/unit"
    sed "s|/usr/bin/mivo-server|$root/usr/bin/mivo-server|" "$unit" >"$tmp/unit/mivo-server.service"
    systemd-analyze verify "$tmp/unit/mivo-server.service" >"$tmp/verify.log" 2>&1 ||
        { cat "$tmp/verify.log"; fail "systemd-analyze verify"; }
    if grep -q 'mivo-server.service:' "$tmp/verify.log"; then
        cat "$tmp/verify.log"
        fail "systemd-analyze verify found faults in the unit"
    fi
    # The hardening as systemd scores it (0 best, 10 worst; this unit scores
    # 1.5). Its exit status is not used: off a terminal it fails regardless.
    systemd-analyze security --offline=yes "$tmp/unit/mivo-server.service" >"$tmp/security.log" 2>&1
    exposure=$(sed -n 's/.*Overall exposure level for mivo-server.service: \([0-9.]*\).*/\1/p' \
        "$tmp/security.log")
    [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }' ||
        { tail -n 5 "$tmp/security.log"; fail "the unit's exposure is '$exposure'"; }
else
    echo "-- no systemd-analyze: unit not verified"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/usr/share/metainfo/org.mivogame.MivoGame.metainfo.xml" \
        >"$tmp/appstream.log" 2>&1 || { cat "$tmp/appstream.log"; fail "AppStream metadata"; }
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/org.mivogame.MivoGame.desktop" ||
        fail "desktop entry"
fi

echo "-- installed server"
prefix=e2eSigningPrefix0420
printf '%s' "$prefix" >"$tmp/prefix"
chmod 600 "$tmp/prefix"
"$root/usr/bin/mivo-server" --port 0 --http-port 0 --https-port 0 --data-dir "$tmp/data" \
    --random-seed 7 --login open --follow-secret-file "$tmp/prefix" \
    >"$tmp/server.out" 2>"$tmp/server.log" &
server_pid=$!
listening=
for _ in $(seq 100); do
    listening=$(grep -m1 '^listening ' "$tmp/server.out")
    [ -n "$listening" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$listening" ] || { cat "$tmp/server.log"; fail "the installed server did not start"; }
game_port=$(sed -n 's/.*game=\([0-9]*\).*/\1/p' <<<"$listening")
https_port=$(sed -n 's/.*https=\([0-9]*\).*/\1/p' <<<"$listening")

echo "-- installed game from another folder"
cd "$tmp/elsewhere" || fail "no folder"
MIVO_FOLLOW_SIGNING_PREFIX=$prefix MIVO_CA_FILE=$tmp/data/server-cert.pem \
    timeout 240 "$root/usr/bin/mivogame" --headless --autoplay --matches 1 \
    --server "127.0.0.1:$game_port" --uid 1 --settings-file "$tmp/settings.kv" \
    --follow-base-url "https://127.0.0.1:$https_port" >"$tmp/game.out" 2>"$tmp/game.log"
status=$?
[ "$status" -eq 0 ] || { cat "$tmp/game.out" "$tmp/game.log"; fail "the game ended with $status"; }
grep -q '^result \(win\|fail\) ' "$tmp/game.out" || { cat "$tmp/game.out"; fail "no result line"; }
grep -qF "resources in $root/usr/share/mivogame" "$tmp/game.log" ||
    { cat "$tmp/game.log"; fail "the game did not take its installed resources"; }

echo "-- a broken install says so"
"$root/usr/bin/mivogame" --headless --resources "$tmp/nothing" >/dev/null 2>"$tmp/broken.log"
status=$?
[ "$status" -eq 2 ] && grep -q 'no game resources' "$tmp/broken.log" ||
    { cat "$tmp/broken.log"; fail "a missing resource folder gave status $status"; }

ok=1
echo "installed packages play"
