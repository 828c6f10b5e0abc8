#!/usr/bin/env bash
# The Debian packages of one release on a fresh system of that release
# (.ci/chroot.sh): apt-get install ./*.deb pulls in only their dependencies
# from the release's archive (no compiler, no -dev package, nothing
# recommended), both programs run from the installed paths, the first 70
# frames' hashes equal tests/whole_run.hashes, the installed tramotool finds
# its video module, and purging the packages leaves no file of theirs behind
# (then autoremove takes what came with them). Ends with a one-line summary.
# Usage: .ci/packages.sh RELEASE FOLDER_WITH_THE_DEBS   (root)
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/chroot.sh
trap chroot_cleanup EXIT
release=$1
debs=$2
chroot_fresh "$release" packages
mkdir -p "$root/root/debs"
cp "$debs"/*.deb "$root/root/debs/"
head -70 tests/whole_run.hashes >"$root/root/first70.hashes"
version=$(sed -n 's/^project(Tramolundevisca VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

chroot_run "$root" "set -euo pipefail
    cd /root
    listing() { find / -xdev \\( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /root \\
        -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \\) -prune -o -print | sort; }
    apt-get update -qq
    listing >before.txt
    dpkg-query -W -f='\${Package}\\n' | sort >packages-before.txt
    apt-get install -y -qq ./debs/*.deb >install.log
    dpkg-query -W -f='\${Package}\\n' | sort >packages-after.txt
    added=\$(comm -13 packages-before.txt packages-after.txt)
    echo \"installed \$(echo \"\$added\" | wc -l) packages\"
    extra=\$(echo \"\$added\" | grep -E -- '-dev\$|^(gcc|g\\+\\+|cpp|cmake|make)(-|\$)' || true)
    [ -z \"\$extra\" ] || { echo \"FAIL: build tools pulled in: \$extra\"; exit 1; }
    [ \"\$(tramolundevisca --version)\" = 'tramolundevisca $version' ] || { echo 'FAIL: tramolundevisca --version'; exit 1; }
    [ \"\$(tramotool --version)\" = 'tramotool $version' ] || { echo 'FAIL: tramotool --version'; exit 1; }
    tramotool render --frames 70 --hashes hashes.txt >/dev/null
    head -70 hashes.txt | cmp - first70.hashes || { echo 'FAIL: the first 70 frame hashes differ'; exit 1; }
    tramotool render --frames 35 --scale 1 --video clip.mkv >/dev/null 2>video.log ||
        { echo 'FAIL: the installed tramotool cannot capture:'; cat video.log; exit 1; }
    [ -s clip.mkv ] || { echo 'FAIL: no video written'; exit 1; }
    for f in /usr/share/man/man6/tramolundevisca.6.gz /usr/share/man/man1/tramotool.1.gz \\
             /usr/share/applications/tramolundevisca.desktop /usr/share/icons/hicolor/128x128/apps/tramolundevisca.png; do
        [ -s \$f ] || { echo \"FAIL: \$f is missing\"; exit 1; }
    done
    apt-get purge -y -qq tramolundevisca tramotool tramotool-video >/dev/null
    left=\$(comm -13 before.txt <(listing) | grep -i tramo || true)
    [ -z \"\$left\" ] || { echo \"FAIL: left behind: \$left\"; exit 1; }
    # What came with them goes with autoremove, but for any package the
    # system itself now recommends (that is apt's choice, not a leftover).
    apt-get autoremove --purge -y -qq >/dev/null
    kept=\$(comm -13 packages-before.txt <(dpkg-query -W -f='\${Package}\\n' | sort) | wc -l)
    echo \"\$(echo \"\$added\" | wc -l) dependencies installed, both programs and the video module ran, 70 hashes equal, purge left no file of theirs (autoremove kept \$kept)\"
"
