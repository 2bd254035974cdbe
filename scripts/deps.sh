#!/bin/sh
# Installs what the build and the tests need (Debian packages). Does nothing
# for packages already there; needs root (or sudo) only when something is missing.
# dpkg-dev, file and lintian: CPack's Debian package (dpkg-shlibdeps) and its
# checks; groff-base and man-db: the manual pages' checks; python3: a ZIP
# archive whose names are flagged as UTF-8, as other archivers write them;
# ed: a line editor as the text editor, which keeps Ctrl-C to itself.
set -e
need=""
for pkg in cmake g++ pkg-config libncurses-dev libarchive-dev zlib1g-dev libdeflate-dev libgtest-dev \
           libbenchmark-dev tmux zip unzip dpkg-dev file lintian groff-base man-db python3 \
           ed multimail; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
[ -z "$need" ] && exit 0
echo "installing:$need"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
# multimail (the offline reader the end-to-end tests open packets with) is
# optional: the tests that need it skip when it is not there.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    $(echo "$need" | sed 's/multimail//') >/dev/null
case "$need" in *multimail*)
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq multimail >/dev/null || \
        echo "multimail not installed: the reader tests will be skipped";;
esac
