#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `make install PREFIX=...`
# does, checks that every file is where it belongs, and runs each installed
# program's --version.
#
#   install_test.sh BUILD_DIR VERSION PROGRAM_NAME...
set -u
build=$1
version=$2
shift 2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 ||
  { cat "$prefix.log"; rm -f "$prefix.log"; echo "FAIL: cmake --install"; exit 1; }
rm -f "$prefix.log"

expect=(share/doc/qvlog/README.md share/doc/qvlog/changelog.gz)
for name in "$@"; do
  expect+=("bin/$name")
  if [ -f "$build/man/$name.1.gz" ]; then
    expect+=("share/man/man1/$name.1.gz")
  else
    echo "note: no man page for $name (pandoc missing?)"
  fi
done
if [ -x "$build/qvweb" ]; then
  expect+=(lib/systemd/system/qvweb.service lib/sysusers.d/qvweb.conf etc/default/qvweb)
fi
for f in "${expect[@]}"; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
# Nothing outside the prefix's usual folders.
stray=$(cd "$prefix" && find . -type f | grep -v -E '^\./(bin|share/man/man1|share/doc/qvlog|lib/systemd/system|lib/sysusers.d|etc/default)/')
[ -z "$stray" ] || fail "unexpected files: $stray"

for name in "$@"; do
  out=$(cd / && timeout 20 "$prefix/bin/$name" --version 2>&1)
  [ "$out" = "$name $version" ] || fail "installed $name --version said \"$out\""
done
[ "$failures" -eq 0 ] && echo "installed into a temporary prefix: ${#expect[@]} files, every --version right"
exit $((failures > 0))
