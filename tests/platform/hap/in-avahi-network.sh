#!/usr/bin/env bash
# Usage: in-avahi-network.sh PROGRAM [ARGS...]
# Runs PROGRAM in private network, mount and process namespaces: a veth pair (both ends
# inside, multicast on, 10.77.0.1/24 and 10.77.0.2/24) for multicast DNS, loopback, and
# nothing that leads out. The program starts its own D-Bus system bus and Avahi daemon with
# the files made here; their runtime files go to a private /run, and Avahi's static service
# folder is a private one too, so the machine's own bus, daemon and services are never
# touched. When the program ends the namespaces end, and every process left in them with it.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  skip() { echo "hap-discovery: skipped: $*"; exit 0; }
  for tool in unshare ip avahi-daemon dbus-daemon; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (bash scripts/deps with DOMIVO_DEPS_TEST=1)"
  done
  # The Avahi daemon insists on being root and hands its runtime folder to its own user,
  # which a user namespace cannot map.
  [ "$(id -u)" = 0 ] || skip "the Avahi daemon needs to run as root inside the namespace"
  unshare --net --mount --pid --fork --mount-proc true 2>/dev/null ||
    skip "this system does not allow private network, mount and process namespaces"
  exec unshare --net --mount --pid --fork --mount-proc bash "$0" --inside "$@"
fi
shift

mount -t tmpfs -o mode=0755 domivo-run /run
dir=/run/domivo-discovery
mkdir -p "$dir/services"
if [ -d /etc/avahi/services ]; then mount --bind "$dir/services" /etc/avahi/services; fi

ip link set lo up
ip link add dvdisc0 type veth peer name dvdisc1
ip link set dvdisc0 multicast on up
ip link set dvdisc1 multicast on up
ip addr add 10.77.0.1/24 dev dvdisc0
ip addr add 10.77.0.2/24 dev dvdisc1

cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
EOF

cat >"$dir/avahi-daemon.conf" <<EOF
[server]
host-name=domivo-discovery-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=dvdisc0,dvdisc1
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
publish-hinfo=no
[reflector]
[rlimits]
EOF

export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus"
export DOMIVO_DISCOVERY_DIR="$dir"
export DOMIVO_DBUS_DAEMON_COMMAND="$(command -v dbus-daemon) --config-file=$dir/bus.conf --nofork --nopidfile"
export DOMIVO_AVAHI_DAEMON_COMMAND="$(command -v avahi-daemon) --file=$dir/avahi-daemon.conf --no-drop-root --no-chroot --no-rlimits --no-proc-title"
export DOMIVO_HAP_BIND=dvdisc0
"$@"
