#!/bin/sh
# Runs the page's test stages from ctest, each timed:
#   stage.sh typecheck  the type check (tsc, strict)
#   stage.sh lint    eslint, stylelint (no colour outside the theme file), and
#                    prettier's check of the layout (npm run format fixes it)
#   stage.sh units   the Vitest tables (VANTREL_WEB_UNIT_WORKERS: in how
#                    many workers; else Vitest's own choice)
#   stage.sh pages [K/N]
#                    the Chromium page tests (VANTREL_ASSET_SERVER: the
#                    program's table over HTTP; VANTREL_PAGE_WORKERS: how
#                    many files at once); K/N runs the K-th of N shards of
#                    their files. With VANTREL_PAGE_TIMINGS (a folder), each
#                    test's split of its time is kept there and summed up
#                    at the end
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
typecheck)
    timed "type check" node node_modules/typescript/bin/tsc --noEmit -p tsconfig.json
    ;;
lint)
    timed lint node node_modules/eslint/bin/eslint.js --max-warnings 0 .
    timed "style lint" node node_modules/stylelint/bin/stylelint.mjs --max-warnings 0 "**/*.css"
    timed "format check" node node_modules/prettier/bin/prettier.cjs --check --log-level warn "**/*.{ts,tsx,css}"
    ;;
units)
    timed units node node_modules/vitest/vitest.mjs run ${VANTREL_WEB_UNIT_WORKERS:+--maxWorkers="$VANTREL_WEB_UNIT_WORKERS"}
    ;;
pages)
    if [ -n "${VANTREL_PAGE_TIMINGS:-}" ]; then
        rm -rf "$VANTREL_PAGE_TIMINGS"
        trap 'node scripts/page-timings.mjs "$VANTREL_PAGE_TIMINGS"' EXIT
    fi
    if [ -n "${2:-}" ]; then
        timed "pages $2" node node_modules/vitest/vitest.mjs run --config test/pages/vitest.config.ts --shard="$2"
    else
        timed pages node node_modules/vitest/vitest.mjs run --config test/pages/vitest.config.ts
    fi
    ;;
*)
    echo "usage: stage.sh typecheck|lint|units|pages [K/N]" >&2
    exit 2
    ;;
esac
