# Fresh Debian systems to build and test in, made with debootstrap. Sourced by
# distros.sh and packages.sh; needs root.
#
# Each release's bare system (debootstrap's minimal variant, from the Debian
# mirror this machine's own apt sources name) is made once and kept in
# $DISTROS_CACHE (default /var/cache/tramolundevisca-distros), outside the
# tree. chroot_fresh copies it to a new root and gives that root
# /proc, /sys, /dev and this machine's /tmp (so its X servers' sockets and
# lock files are shared, and tests pick display numbers free machine-wide),
# and the release's own cache of downloaded packages, so each fresh system
# downloads a package once. chroot_cleanup (run on exit) ends what still runs
# in the roots, unmounts them and removes them.

DISTROS_CACHE=${DISTROS_CACHE:-/var/cache/tramolundevisca-distros}
chroot_roots=()
# One run at a time on a machine: the roots and the package cache are shared.
mkdir -p "$DISTROS_CACHE"
if [ -z "${DISTROS_LOCKED:-}" ]; then
    exec 9>"$DISTROS_CACHE/lock"
    flock -n 9 || { echo "waiting for another run of the fresh systems to end" >&2; flock 9; }
    export DISTROS_LOCKED=1
fi

# The first Debian archive (not the security one) in this machine's apt
# sources, one-line or deb822 style; deb.debian.org where none is named.
chroot_mirror() {
    local m
    m=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }' | grep -v security | head -1)
    [ -n "$m" ] || m=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk 'tolower($1) == "uris:" { print $2 }' | grep -v security | head -1)
    echo "${m:-http://deb.debian.org/debian}"
}

# chroot_base RELEASE: the cached bare system of RELEASE, made when missing.
chroot_base() {
    local release=$1 base="$DISTROS_CACHE/$1/base"
    if [ ! -x "$base/usr/bin/apt-get" ]; then
        command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
        local mirror
        mirror=$(chroot_mirror)
        echo "making a bare $release system from $mirror (once, in $DISTROS_CACHE)" >&2
        rm -rf "$base.new"
        mkdir -p "$DISTROS_CACHE/$release"
        debootstrap --variant=minbase "$release" "$base.new" "$mirror" >"$DISTROS_CACHE/$release/debootstrap.log" 2>&1 ||
            { tail -5 "$DISTROS_CACHE/$release/debootstrap.log" >&2; return 1; }
        rm -f "$base.new"/var/cache/apt/archives/*.deb
        mv "$base.new" "$base"
    fi
    echo "$base"
}

# chroot_fresh RELEASE NAME: a new root, a copy of the bare system, mounted;
# its path in $root (set here, not printed: chroot_cleanup must know it).
chroot_fresh() {
    local base
    base=$(chroot_base "$1") || return 1
    root="$DISTROS_CACHE/$1/$2"
    chroot_roots+=("$root")
    chroot_remove "$root" || return 1
    cp -a "$base" "$root"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    mkdir -p "$DISTROS_CACHE/$1/archives/partial"
    # Every mount is a slave of this machine's, so unmounting it never
    # unmounts anything here.
    local what
    for what in /dev /dev/pts /tmp; do
        mount --bind "$what" "$root$what" && mount --make-rslave "$root$what"
    done
    mount -t proc proc "$root/proc"
    mount -t sysfs sys "$root/sys"
    mount --bind "$DISTROS_CACHE/$1/archives" "$root/var/cache/apt/archives"
    mount --make-rslave "$root/var/cache/apt/archives"
}

# chroot_run ROOT COMMAND: runs COMMAND with bash as root in ROOT, in a clean
# environment like a login's.
chroot_run() {
    local root=$1
    shift
    env -i HOME=/root TERM=dumb LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive chroot "$root" /bin/bash -c "$*" 9>&-  # a server started there must not hold the lock
}

chroot_unmount() {
    local root=$1 pid m
    [ -d "$root" ] || return 0
    # What still runs inside (a test's server, say) holds the mounts.
    for pid in /proc/[0-9]*; do
        [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "${pid#/proc/}" 2>/dev/null
    done
    for m in $(awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/mounts | sort -r); do
        umount "$m" 2>/dev/null || umount -l "$m"
    done
}

# Removes a root, never while anything is still mounted in it (its /tmp is
# this machine's).
chroot_remove() {
    chroot_unmount "$1"
    if awk -v r="$1" '$2 == r || index($2, r "/") == 1 { found = 1 } END { exit !found }' /proc/mounts; then
        echo "still mounted in $1: left in place" >&2
        return 1
    fi
    rm -rf "$1"
}

chroot_cleanup() {
    local root
    for root in "${chroot_roots[@]}"; do
        if [ -n "${KEEP_ROOTS:-}" ]; then chroot_unmount "$root"; else chroot_remove "$root"; fi
    done
}
