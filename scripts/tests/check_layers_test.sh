#!/usr/bin/env bash
# The layer check over a small made-up tree: each kind of violation is found
# with its file and line, a test's TEST_DEPS, the exceptions of the layer
# file and a host's export headers of lower layers are honoured, and a clean
# tree passes.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
TREE=$(mktemp -d)
trap 'rm -rf "$TREE"' EXIT
cd "$TREE"
mkdir -p scripts cmake core/internal index/tests search morphology thematic newlib bench
cp "$ROOT/scripts/check_layers.sh" scripts/
cat >cmake/layers.txt <<'LAYERS'
# comment
layer 1 core
layer 2 index morphology
layer 3 isolated search thematic
allow bench index/internal/writer.h
LAYERS
# shellcheck disable=SC2016  # a CMake variable, written as it is
echo 'vostrel_library(core DEPS ZLIB::ZLIB ${CMAKE_DL_LIBS})' >core/CMakeLists.txt
printf 'vostrel_library(index\n  DEPS core\n  TEST_DEPS thematic)\n' >index/CMakeLists.txt
printf 'vostrel_library(search DEPS index)\nvostrel_export_headers(search morphology/api.h)\n' \
  >search/CMakeLists.txt
echo 'vostrel_library(morphology DEPS core)' >morphology/CMakeLists.txt
echo 'vostrel_library(thematic DEPS core)' >thematic/CMakeLists.txt
printf '#include "core/a.h"\n#include <vector>\n#include "local.h"\n' >index/a.cc
printf '#include "thematic/t.h"\n#include "index/a.h"\n' >index/tests/a_test.cc
printf '#include "index/internal/writer.h"\n#include "search/s.h"\n' >bench/b.cc
printf '#include "core/a.h"\n#include "index/a.h"\n#include "morphology/api.h"\n' >search/s.cc

out=$(scripts/check_layers.sh 2>&1) || { echo "a clean tree failed: $out" >&2; exit 1; }

echo 'vostrel_library(newlib DEPS core)' >newlib/CMakeLists.txt
echo 'vostrel_library(index DEPS core search)' >index/CMakeLists.txt
echo 'vostrel_library(search DEPS index thematic)' >search/CMakeLists.txt
printf '#include "core/a.h"\n#include "core/internal/x.h"\n#include "morphology/m.h"\n' >index/a.cc
printf '#include "thematic/api.h"\n' >>index/a.cc
echo 'vostrel_export_headers(index thematic/api.h)' >index/exports.cmake
printf '#include "thematic/t.h"\n' >morphology/m.h
mkdir -p morphology/tests
printf '#include "core/a.h"\n#include "thematic/t.h"\n' >morphology/tests/m_test.cc
printf '#include "search/internal/q.h"\n' >>bench/b.cc
if out=$(scripts/check_layers.sh 2>&1); then
  echo "violations passed unnoticed: $out" >&2
  exit 1
fi
expected='layers: index/CMakeLists.txt: index (layer 2) depends on search of the higher layer 3
layers: newlib/CMakeLists.txt: the library newlib has no layer in cmake/layers.txt
layers: search/CMakeLists.txt: search depends on thematic of its own layer 3, whose libraries never use each other
layers: index/a.cc:2: includes core/internal/x.h, an internal header of core
layers: index/a.cc:3: includes morphology/m.h, but index does not depend on morphology
layers: index/a.cc:4: includes the export header thematic/api.h of thematic, which is not on a lower layer
layers: morphology/m.h:1: includes thematic/t.h, but morphology does not depend on thematic
layers: morphology/tests/m_test.cc:2: includes thematic/t.h, but morphology does not depend on thematic
layers: search/s.cc:3: includes morphology/api.h, but search does not depend on morphology
layers: bench/b.cc:3: includes search/internal/q.h, an internal header of search
layers: 10 violation(s); see cmake/layers.txt'
if [[ $out != "$expected" ]]; then
  echo "unexpected report:" >&2
  diff <(echo "$expected") <(echo "$out") >&2 || true
  exit 1
fi
echo "check_layers_test: passed"
