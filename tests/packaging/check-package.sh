#!/usr/bin/env bash
# Usage: check-package.sh SOURCE_DIR BUILD_DIR BUILD_TYPE
# Makes the .deb from a release build (BUILD_DIR itself when it is one, else a release tree
# of the application alone in BUILD_DIR/package-release), runs lintian on it (any error, and
# the warnings of a missing manual page or missing hardening, fail), installs it with dpkg
# into a scratch root (its own dpkg database, so the machine itself is not changed), checks
# that every dependency it declares is installed here, then starts the installed binary and
# fetches its pages: it must find its resources under share/domivo, not in the source tree
# it was built from.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/scratch.sh"
source_dir=$1
build=$2
build_type=$3

# Without file CPack stops; without dpkg-shlibdeps it would make a package with no Depends.
for tool in file:file dpkg-shlibdeps:dpkg-dev lintian:lintian; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} is missing (install the Debian package ${tool#*:}, as scripts/deps does)"
done

if [ "$build_type" != Release ]; then
  build="$build/package-release"
  echo "building the release tree $build"
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DDOMIVO_BUILD_TESTS=OFF -DDOMIVO_BUILD_BENCHMARKS=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "the release tree does not configure"; }
  cmake --build "$build" -j4 >"$work/build.log" 2>&1 || { tail -n 50 "$work/build.log"; fail "the release tree does not build"; }
fi

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb | head -n 1)
echo "package: $(basename "$deb")"
dpkg-deb --info "$deb" | sed -n 's/^ *\(Package\|Version\|Depends\):/\1:/p'

# Every dependency (one of each list of alternatives) must be a package installed here.
depends=$(dpkg-deb --field "$deb" Depends)
[ -n "$depends" ] || fail "the package declares no dependencies (shlibdeps did not run)"
for needed in libssl3 libavahi-client3; do
  echo "$depends" | grep -Eq "(^|[ ,])$needed( |,|$)" || fail "the package does not depend on $needed"
done
[ "$(dpkg-deb --field "$deb" Recommends)" = "avahi-daemon" ] || fail "the package does not recommend avahi-daemon"
IFS=',' read -ra groups <<<"$depends"
for group in "${groups[@]}"; do
  found=0
  IFS='|' read -ra alternatives <<<"$group"
  for alternative in "${alternatives[@]}"; do
    name=$(echo "$alternative" | sed 's/(.*)//; s/[[:space:]]//g')
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then found=1; fi
  done
  [ "$found" = 1 ] || fail "dependency not installed here: $group"
done

# lintian: no error, and none of the tags of a missing manual page, an unstripped binary or
# a missing hardening flag at any level (some are only informational in lintian).
status=0
lintian --display-level '>=info' --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || status=$?
[ "$status" -le 1 ] || { cat "$work/lintian.log"; fail "lintian could not check the package"; }
grep -v "running with root privileges" "$work/lintian.log" || true
if grep -E '^E: |: (binary-without-manpage|unstripped-binary-or-object|hardening-no-[a-z-]+) ' "$work/lintian.log" >"$work/lintian.bad"; then
  fail "lintian: $(tr '\n' ';' <"$work/lintian.bad")"
fi

# A real dpkg installation into the scratch root. The dependencies were checked above
# against this machine, not against the empty scratch database.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg could not install the package"; }
dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}\n' domivo | grep -q "install ok installed" ||
  fail "dpkg does not list domivo as installed"
test -x "$root/usr/bin/domivo" || fail "no usr/bin/domivo"
for f in web/index.html web/manifest.webmanifest web/icons/icon-192.png web/icons/icon-512.png \
         Main.storyboard.json catalog.json demo-home.json; do
  test -f "$root/usr/share/domivo/$f" || fail "usr/share/domivo/$f missing from the package"
done
unit="$root/usr/lib/systemd/user/domivo.service"
grep -q "^ExecStart=/usr/bin/domivo" "$unit" || fail "systemd user unit missing or wrong"
# A user unit's manager knows no system targets: ordering on one would mean nothing.
! grep -q "^After=network" "$unit" || fail "the user unit orders itself after a system target"
for f in doc/domivo/copyright doc/domivo/changelog.gz man/man1/domivo.1.gz; do
  test -f "$root/usr/share/$f" || fail "usr/share/$f missing from the package"
done
zcat "$root/usr/share/man/man1/domivo.1.gz" | grep 'listen' >/dev/null || fail "the manual page does not list the options"

binary="$root/usr/bin/domivo"
out=$(env -u DOMIVO_RESOURCES "$binary" --version)
echo "$out"
case "$out" in
  *[0-9].[0-9]*) ;;
  *) fail "unexpected --version output" ;;
esac

# Mark the installed page, so a page served from the source tree would show.
marker="<!-- installed copy $$ -->"
echo "$marker" >>"$root/usr/share/domivo/web/index.html"

# Start it as a user would (with the demo home, in a database of its own) on a free port.
home="$work/home"
mkdir -p "$home"
# Its first lines come through a pipe: read (blocking) until the address, then drained.
mkfifo "$work/out.fifo"
env -u DOMIVO_RESOURCES HOME="$home" XDG_DATA_HOME="$home/data" \
  "$binary" --db "$home/home.db" --demo --port 0 >"$work/out.fifo" 2>"$work/stderr" &
pid=$!
exec 4<"$work/out.fifo"
port=
while IFS= read -r -t 30 line <&4; do
  echo "$line" >>"$work/stdout"
  port=$(echo "$line" | sed -n 's|^Open http://127\.0\.0\.1:\([0-9]*\)/ in a browser\.$|\1|p')
  [ -n "$port" ] && break
done
cat <&4 >>"$work/stdout" &
exec 4<&-
[ -n "$port" ] || { cat "$work/stdout" "$work/stderr"; fail "the installed binary printed no address"; }
head -n 1 "$work/stdout"

# One HTTP/1.0 request through bash's own TCP support; prints the whole response.
fetch() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n\r\n' "$1" "$port" >&3
  cat <&3
  exec 3<&-
}
page=$(fetch /)
grep -q " 200 " <<<"${page%%$'\n'*}" || { head -n 5 <<<"$page"; fail "GET / did not answer 200"; }
grep -qF "$marker" <<<"$page" || fail "the page was not served from share/domivo"
grep -q '<title>Domivo</title>' <<<"$page" || fail "the page is not Domivo's"
manifest=$(fetch /manifest.webmanifest)
grep -qi "^content-type: application/manifest+json" <<<"$manifest" || fail "the manifest is not served as one"
echo "GET / and the manifest served from $root/usr/share/domivo"
[ ! -s "$work/stderr" ] || { cat "$work/stderr"; fail "the installed binary wrote errors"; }
test -f "$home/home.db" || fail "no home database was made"
