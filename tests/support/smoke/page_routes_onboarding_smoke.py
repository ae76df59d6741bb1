#!/usr/bin/python3
"""Smoke test of the onboarding routes for the backend stand-in
(tests/support/page_routes_onboarding.py, with page_routes.py): completed by
default, not completed once told so, 401 without a bearer, and a saved
questionnaire kept and turning the status completed. Exits 0 when all holds."""

from __future__ import annotations

import sys

from stand_in_smoke import check, json_call as call, report, stand_in


def main() -> int:
    with stand_in("page_routes.py", "page_routes_onboarding.py", prefix="page-routes-onboarding-") as (port, _):
        user = {"Authorization": "Bearer t-user"}
        call(port, "POST", "/__page/state", {"users": {"t-user": {"id": 1, "email": "marie@example.fr"}}})

        status, body = call(port, "GET", "/profile/onboarding-status", headers=user)
        check(status == 200 and body == {"onboarding_completed": True}, f"completed by default: {status} {body}")
        status, _ = call(port, "GET", "/profile/onboarding-status")
        check(status == 401, f"no bearer: {status}")
        call(port, "POST", "/__onboarding/state", {"completed": False})
        _, body = call(port, "GET", "/profile/onboarding-status", headers=user)
        check(body == {"onboarding_completed": False}, f"not completed once told: {body}")
        status, body = call(port, "PUT", "/profile/onboarding-questionnaire", {"persona": "cabinet", "cgu_accepted": True}, user)
        check(status == 200 and body == {"id": 1, "persona": "cabinet"}, f"the save: {status} {body}")
        _, body = call(port, "GET", "/__onboarding/saved")
        check(body == {"saved": [{"persona": "cabinet", "cgu_accepted": True}]}, f"the body kept: {body}")
        _, body = call(port, "GET", "/profile/onboarding-status", headers=user)
        check(body == {"onboarding_completed": True}, f"completed once saved: {body}")
    return report("page onboarding routes smoke")


if __name__ == "__main__":
    sys.exit(main())
