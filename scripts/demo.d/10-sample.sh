#!/usr/bin/env bash
# The bundled sample: documents, words and the most frequent Russian words,
# counted with the core library's lists and code-page helpers.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/release}
"$BUILD/core/sample_stats" data/sample 20
