#!/bin/sh
# Installs the Debian packages the build, the tests and the sample data need.
# Idempotent: only missing packages are installed, and apt-get runs only then.
# Packages given as arguments are installed as well (tools that need more,
# such as scripts/make_corpus.sh, name theirs).
set -eu

PACKAGES="build-essential cmake pkg-config python3 zip unzip libxml2-utils
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libssl-dev
  libboost-program-options-dev libboost-regex-dev libcpp-httplib-dev
  liblinear-dev freetds-dev pxlib-dev libxapian-dev python3-xapian
  wordnet-base mythes-ru fortunes-ru debian-faq-ru maint-guide-ru
  developers-reference-ru manpages-ru npm hunspell hunspell-ru
  apertium-rus-ukr python3-scipy iso-codes $*"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # npm may come from elsewhere (a node installation of the machine).
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
