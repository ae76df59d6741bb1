#!/usr/bin/env bash
# Checks that with-desktop-session really gives a working X display, an
# unlocked keyring and a notification daemon. Run it as:
#   tests/support/with-desktop-session -- tests/support/smoke/desktop_session_smoke.sh
set -euo pipefail

fail() { echo "desktop_session_smoke: FAIL: $*" >&2; exit 1; }

# Never store test secrets in a real keyring.
[ -d "${VANTREL_TEST_DESKTOP_DIR:-}" ] || fail "run me under tests/support/with-desktop-session"

attrs=(service com.vantrel.test account smoke)
# UTF-8 bytes, so the check holds in any locale: "ü" and a microphone emoji (U+1F3A4).
secret=$'vantrel smoke \xc3\xbc \xf0\x9f\x8e\xa4 ok'

timeout 10 xdpyinfo >/dev/null || fail "X display '${DISPLAY:-}' does not answer xdpyinfo"

printf '%s' "$secret" | timeout 10 secret-tool store --label='Vantrel smoke test' "${attrs[@]}" \
  || fail "secret-tool store failed (is the keyring running and unlocked?)"
got=$(timeout 10 secret-tool lookup "${attrs[@]}") || fail "secret-tool lookup found nothing"
[ "$got" = "$secret" ] || fail "secret read back differs: got '$got', want '$secret'"
timeout 10 secret-tool clear "${attrs[@]}" || fail "secret-tool clear failed"
if timeout 10 secret-tool lookup "${attrs[@]}" >/dev/null 2>&1; then
  fail "secret still there after clear"
fi

id=$(timeout 10 notify-send --print-id --expire-time=1000 'Vantrel smoke test' 'notification body') \
  || fail "notify-send failed (is a notification daemon on the bus?)"
[[ "$id" =~ ^[1-9][0-9]*$ ]] || fail "notify-send printed no notification id: '$id'"

echo "desktop_session_smoke: ok (display $DISPLAY, keyring, notifications)"
