#!/bin/sh
# Runs the page's test stages from ctest, each timed:
#   stage.sh units   lint, then the Vitest tables
#   stage.sh pages   the Chromium page tests (VANTREL_ASSET_SERVER: the
#                    program's table over HTTP)
set -eu
cd "$(dirname "$0")/.."

timed() {
    label=$1
    shift
    started=$(date +%s)
    status=0
    "$@" || status=$?
    echo "web: $label $(( $(date +%s) - started )) s"
    return $status
}

case "${1:-}" in
units)
    timed lint node node_modules/eslint/bin/eslint.js --max-warnings 0 .
    timed units node node_modules/vitest/vitest.mjs run
    ;;
pages)
    timed pages node node_modules/vitest/vitest.mjs run --config test/pages/vitest.config.ts
    ;;
*)
    echo "usage: stage.sh units|pages" >&2
    exit 2
    ;;
esac
