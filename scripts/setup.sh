#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the sample data need.
# Idempotent: only missing packages are installed, and apt-get runs only then.
# Packages given as arguments are installed as well (tools that need more,
# such as scripts/make_corpus.sh, name theirs).
set -euo pipefail

PACKAGES="build-essential cmake pkg-config python3 zip unzip curl libxml2-utils clang-format
  libxml2-dev rapidjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libssl-dev
  libdeflate-dev libboost-program-options-dev libboost-regex-dev libcpp-httplib-dev
  liblinear-dev liblinear-tools pcre2-utils freetds-dev pxlib-dev libxapian-dev python3-xapian sphinxsearch
  wordnet-base mythes-ru fortunes-ru debian-faq-ru maint-guide-ru
  developers-reference-ru manpages-ru npm hunspell hunspell-ru
  apertium-rus-ukr libcrypt-dev openssl wrk python3-scipy iso-codes python3-networkx
  libgeonames0 libgeonames-common
  uchardet enca libuchardet-dev libenca-dev sphinxsearch python3-mysqldb libmariadb-dev
  libjs-jquery libjs-jquery-colorbox libjs-d3 famfamfam-silk chromium chromium-driver python3-selenium
  haproxy nftables vde-switch vde-wirefilter $*"

missing=()
for p in $PACKAGES; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  if [[ $status != *"install ok installed"* ]]; then
    # npm may come from elsewhere (a node installation of the machine).
    if [[ $p == npm ]] && command -v npm >/dev/null 2>&1; then continue; fi
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
  # apt's and dpkg's own chatter goes to a log, shown only when they fail.
  log=$(mktemp)
  if ! { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    $SUDO apt-get install -y -qq -o Dpkg::Use-Pty=0 "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  echo "installed ${#missing[@]} packages"
else
  echo "all needed Debian packages are installed"
fi
