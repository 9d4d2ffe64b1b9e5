#!/usr/bin/env bash
# The sample collection as an index folder, queried in the internal operator
# language: "пакет" AND "debian", then an OR of three words with its ranked
# list. The folder is written by the test index writer until the index
# builder exists.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/release}
INDEX="$BUILD/demo-index"
rm -rf "$INDEX"
find data/sample -type f ! -name NOTICE | sort | xargs "$BUILD/index/test_index_writer" "$INDEX"
NSQ="$BUILD/search/nsquery"
A=$("$NSQ" "$INDEX" feature 30 "пакет")
B=$("$NSQ" "$INDEX" feature 30 "debian")
C=$("$NSQ" "$INDEX" feature 30 "ошибка")
echo "пакет = $A, debian = $B, ошибка = $C"
echo "-- AND(пакет, debian): matching documents"
"$NSQ" "$INDEX" ids "AND(\$$A,\$$B)" | wc -l
echo "-- OR(пакет, debian, ошибка): the top of the ranked list"
"$NSQ" "$INDEX" execute "OR(\$$A,\$$B,\$$C)" | sed -n 1,8p
