#!/usr/bin/env bash
# The Debian package, in three steps that ctest runs as three tests:
#
#   deb_test.sh build BUILD_DIR OUT_DIR      makes OUT_DIR/qvlog_*.deb with CPack
#                                            and checks its files and fields
#   deb_test.sh lintian OUT_DIR ACCEPTED SOURCE_DIR
#                                            lintian finds nothing beyond the
#                                            tags listed in ACCEPTED
#   deb_test.sh install OUT_DIR VERSION      installs it with apt and removes it
#                                            again (only as root, where dpkg
#                                            runs and no qvlog package is there)
#
# Exit status 77: skipped, for want of a tool or of root.
set -u
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() { [ "$failures" -eq 0 ] && echo "$1" || echo "$failures failed"; exit $((failures > 0)); }
package() { ls "$1"/qvlog_*.deb 2>/dev/null | head -n 1; }

case "$1" in
build)
  build=$2 out=$3
  command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null ||
    { echo "skipped: dpkg-deb or dpkg-shlibdeps missing (scripts/bootstrap package installs them)"; exit 77; }
  rm -rf "$out" && mkdir -p "$out"
  cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1; }
  deb=$(package "$out")
  [ -n "$deb" ] || { cat "$out/cpack.log"; echo "FAIL: no qvlog_*.deb made"; exit 1; }
  files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
  expect=(/usr/bin/qvlog /usr/bin/qvtool /usr/share/doc/qvlog/README.md
          /usr/share/doc/qvlog/changelog.gz)
  for m in "$build"/man/*.1.gz; do
    [ -e "$m" ] && expect+=("/usr/share/man/man1/$(basename "$m")")
  done
  if [ -x "$build/qvweb" ]; then
    expect+=(/usr/bin/qvweb /usr/lib/systemd/system/qvweb.service
             /usr/lib/sysusers.d/qvweb.conf /etc/default/qvweb)
    dpkg-deb --info "$deb" conffiles | grep -qx /etc/default/qvweb ||
      fail "/etc/default/qvweb is not a conffile"
  fi
  for f in "${expect[@]}"; do
    grep -qx -- "$f" <<<"$files" || fail "$f is not in the package"
  done
  stray=$(grep -v -E '/$|^/usr/(bin|share/man/man1|share/doc/qvlog|lib/systemd/system|lib/sysusers.d)/|^/etc/default/' <<<"$files")
  [ -z "$stray" ] || fail "unexpected files in the package: $stray"
  # The dependencies come from the libraries the programs link.
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libstdc++6 libncursesw6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
  done
  finish "built $(basename "$deb"): ${#expect[@]} files as expected; Depends: $depends"
  ;;
lintian)
  out=$2 accepted=$3 source=$4
  command -v lintian >/dev/null ||
    { echo "skipped: lintian missing (scripts/bootstrap package installs it)"; exit 77; }
  deb=$(package "$out")
  [ -n "$deb" ] || { echo "FAIL: no package in $out"; exit 1; }
  # Errors, warnings and the pedantic and informational tags too; each
  # line of the report is "X: qvlog: tag [details]".
  lintian --display-info --pedantic --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1
  cat "$out/lintian.log"
  while read -r level _ tag word _; do
    case "$level" in E:|W:|I:|P:) ;; *) continue ;; esac
    grep -q -E "^${tag}( |$)" "$accepted" && continue
    # An optimising build writes short strings into memory piece by piece,
    # so the binaries hold fragments of words ("characte" of "character")
    # that the spelling check takes for misspellings. A misspelling is ours
    # only where the programs' sources hold it as a word of its own.
    if [ "$tag" = spelling-error-in-binary ] && ! grep -rqiwF -- "$word" "$source/src" "$source/tools"; then
      echo "note: \"$word\" is not a word of the sources: a fragment of a longer string"
      continue
    fi
    fail "lintian: $level $tag${word:+ $word} is neither mended nor accepted"
  done <"$out/lintian.log"
  finish "lintian: no finding beyond the accepted ones"
  ;;
install)
  out=$2 version=$3
  deb=$(package "$out")
  [ -n "$deb" ] || { echo "FAIL: no package in $out"; exit 1; }
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "skipped: installing a package needs root and apt-get"; exit 77
  fi
  # The package is installed machine-wide: two test runs on one machine (two
  # build folders) take turns, or one would find the other's package.
  exec 9>/tmp/qvlog-package-install.lock
  flock -w 240 9 || { echo "FAIL: another run kept the package test's lock for 240 s"; exit 1; }
  if dpkg-query -W -f='${Status}' qvlog 2>/dev/null | grep -q installed; then
    echo "skipped: a qvlog package is installed on this machine already"; exit 77
  fi
  apt=(apt-get -y -qq -o DPkg::Lock::Timeout=120)
  had_folder=0
  [ -e /var/lib/qvweb ] && had_folder=1
  export DEBIAN_FRONTEND=noninteractive
  "${apt[@]}" install "$(realpath "$deb")" >"$out/install.log" 2>&1 ||
    { cat "$out/install.log"; echo "FAIL: apt-get install"; exit 1; }
  listed=$(dpkg -L qvlog)
  for p in qvlog qvtool; do
    got=$(cd / && timeout 20 "/usr/bin/$p" --version 2>&1)
    [ "$got" = "$p $version" ] || fail "installed $p --version said \"$got\""
    if command -v man >/dev/null; then
      man -w "$p" >/dev/null 2>&1 || fail "man -w $p finds no page"
    fi
  done
  if [ -e /usr/bin/qvweb ]; then
    getent passwd qvweb >/dev/null || fail "the user qvweb was not made"
    [ "$(stat -c %U:%a /var/lib/qvweb 2>/dev/null)" = qvweb:2770 ] ||
      fail "/var/lib/qvweb is not the user qvweb's, mode 2770"
    if [ -d /run/systemd/system ]; then
      systemctl is-enabled qvweb >/dev/null 2>&1 && fail "qvweb.service is enabled"
    fi
    if command -v systemd-analyze >/dev/null; then
      timeout 60 systemd-analyze verify /usr/lib/systemd/system/qvweb.service >"$out/verify.log" 2>&1 ||
        fail "systemd-analyze verify: $(cat "$out/verify.log")"
    fi
    # The installed station runs as the service's user on a folder of its
    # own, and SIGTERM ends it with status 0.
    folder=$(mktemp -d) && chown qvweb:qvweb "$folder"
    runuser -u qvweb -- /usr/bin/qvtool create "$folder/data" >/dev/null || fail "qvtool create as qvweb"
    # setpriv becomes the program (runuser would stay its parent).
    setpriv --reuid=qvweb --regid=qvweb --init-groups \
      /usr/bin/qvweb "$folder/data" --listen 127.0.0.1:0 2>"$out/qvweb.log" &
    web=$!
    for _ in $(seq 300); do grep -q serving "$out/qvweb.log" && break; sleep 0.1; done
    grep -q serving "$out/qvweb.log" || fail "qvweb as the user qvweb did not start: $(cat "$out/qvweb.log")"
    kill -TERM "$web" 2>/dev/null
    for _ in $(seq 300); do kill -0 "$web" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$web" 2>/dev/null && fail "qvweb did not end on SIGTERM"
    wait "$web" || fail "qvweb ended with status $? on SIGTERM"
    rm -rf "$folder"
  fi
  "${apt[@]}" purge qvlog >>"$out/install.log" 2>&1 || { cat "$out/install.log"; fail "apt-get purge"; }
  left=$(while read -r f; do [ -f "$f" ] && echo "$f"; done <<<"$listed")
  [ -z "$left" ] || fail "files left after the purge: $left"
  dpkg-query -W -f='${Status}' qvlog 2>/dev/null | grep -q installed && fail "qvlog still installed"
  [ "$had_folder" = 0 ] && [ -e /var/lib/qvweb ] && fail "the empty /var/lib/qvweb is left after the purge"
  finish "installed with apt-get, ran, removed cleanly"
  ;;
*)
  echo "usage: deb_test.sh build|lintian|install ..." >&2; exit 2 ;;
esac
