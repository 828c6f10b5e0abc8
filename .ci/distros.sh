#!/usr/bin/env bash
# The README's set-up on fresh Debian systems: for each release, a bare
# system from debootstrap (.ci/chroot.sh), this tree's HEAD cloned into it,
# then what the README says, as root there: apt-get install make git, make run
# (the whole demo on SDL's dummy video and sound drivers, which it plays to
# the end in real time), make test. One line per release with its test count
# and wall time. Then the release's Debian packages, made there with make
# dist-debs, are checked on another fresh system of it (.ci/packages.sh).
# The logs and packages stay in the release's folder of the cache.
# Usage: .ci/distros.sh [RELEASE...]   (default: bookworm trixie; needs root)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "distros.sh: needs root (debootstrap, chroot, mount)"; exit 1; }
. .ci/chroot.sh
trap chroot_cleanup EXIT
jobs=${JOBS:-8}
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
src=$(pwd)
summary=()
failed=0

for release in "${releases[@]}"; do
    start=$(date +%s)
    chroot_fresh "$release" test
    log="$DISTROS_CACHE/$release/test.log"
    git clone -q "$src" "$root/root/tramolundevisca"
    version=$(. "$root/etc/os-release" && echo "$NAME $VERSION_ID ($VERSION_CODENAME)")
    echo "== $version: apt-get install make git; make run; make test (log: $log)"
    status=ok
    if ! chroot_run "$root" "set -e; cd /root/tramolundevisca
        apt-get update -qq && apt-get install -y -qq make git >/dev/null
        echo '== make run'
        SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 make run
        echo '== make test'
        make test JOBS=$jobs" >"$log" 2>&1; then
        status=failed
    fi
    # The packages are made and checked whatever the tests said.
    packaged=no
    chroot_run "$root" "cd /root/tramolundevisca && echo '== make dist-debs' && make dist-debs JOBS=$jobs" >>"$log" 2>&1 &&
        packaged=yes
    # ctest's closing lines: "N% tests passed, F tests failed out of T", and
    # "The following tests did not run:" with one line per skipped test.
    counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\2 tests, \1 failed/p' "$log" | tail -1)
    skipped=$(sed -n '/^The following tests did not run:/,/^$/p' "$log" | grep -c 'Skipped' || true)
    seconds=$(($(date +%s) - start))
    line="$version: README $status, ${counts:-no test count}, $skipped skipped, $((seconds / 60))m$((seconds % 60))s"
    # The packages made there, installed on another fresh system of the release.
    if [ $packaged = no ]; then
        status=failed
        line="$line; make dist-debs failed"
    else
        debs="$DISTROS_CACHE/$release/dist"
        rm -rf "$debs"
        mkdir -p "$debs"
        cp "$root"/root/tramolundevisca/dist/*.deb "$root"/root/tramolundevisca/dist/*.tar.gz "$debs/"
        chroot_remove "$root"
        start=$(date +%s)
        if bash .ci/packages.sh "$release" "$debs" >"$DISTROS_CACHE/$release/packages.log" 2>&1; then
            line="$line; packages: $(tail -1 "$DISTROS_CACHE/$release/packages.log"), $(($(date +%s) - start))s"
        else
            status=failed
            tail -30 "$DISTROS_CACHE/$release/packages.log"
            line="$line; packages failed (log: $DISTROS_CACHE/$release/packages.log)"
        fi
    fi
    if [ $status != ok ]; then
        failed=$((failed + 1))
        grep -E -B2 -A8 "\*\*\*Failed|tests FAILED|Error [0-9]" "$log" | tail -60
    fi
    echo "$line"
    summary+=("$line")
    chroot_remove "$root"
done
echo "== fresh systems"
printf '%s\n' "${summary[@]}"
[ $failed -eq 0 ]
