"""The program's events as both of its pages see them: the main window's
and the floating pill's, each listening to every event name, and one table
line per event saying what set it off and what each page received.

    pages = BothPages(driver)            # opens the pill, both listen
    mark = pages.mark()
    ... set the event off ...
    pages.expect_row("queue-updated", "delete_job of a job", None, since=mark)
"""
import json

from selenium.webdriver.support.ui import WebDriverWait

from page_checks import check, invoke, listen, seen_events, wait_until

EVENTS = (
    "queue-updated", "queue-status", "sync-status", "mic-activity-detected", "meeting-detected",
    "meeting-auto-record", "oauth-callback", "deep-link", "global-shortcut-toggle-recording",
    "global-shortcut-toggle-pause", "global-shortcuts-conflict", "tray-start-recording",
    "tray-pause-recording", "tray-resume-recording", "tray-stop-recording", "main-window-close-requested",
    "main-window-shown", "main-window-hidden", "compact-mode-changed", "pill-sounds-changed",
    "second-instance-launched", "system-did-wake", "mic-device-error", "mic-device-changed",
    "system-audio-died", "meeting-end-suspected",
)

rows = []


class BothPages:
    """The main page (the driver's current window) and the floating pill's,
    opened through its preference, both listening to every event."""

    def __init__(self, driver):
        self.driver = driver
        self.main = driver.current_window_handle
        check(invoke(driver, "set_floating_pill_enabled", {"enabled": True}) == {"ok": None}, "the pill opens")
        handles = wait_until(lambda: len(driver.window_handles) > 1 and driver.window_handles, 10) or []
        others = [h for h in handles if h != self.main]
        check(len(others) == 1, f"the pill's page is a second browsing context: {handles}")
        self.pill = others[0] if others else None
        for handle in self.handles():
            driver.switch_to.window(handle)
            WebDriverWait(driver, 20).until(lambda d: d.execute_script("return !!window.__VANTREL__"))
            check(listen(driver, EVENTS) is True, f"the {self.name_of(handle)} page listens to the {len(EVENTS)} events")
        driver.switch_to.window(self.main)

    def handles(self):
        return [h for h in (self.main, self.pill) if h]

    def name_of(self, handle):
        return "main" if handle == self.main else "pill"

    def seen(self, handle):
        self.driver.switch_to.window(handle)
        try:
            return seen_events(self.driver) or []
        finally:
            self.driver.switch_to.window(self.main)

    def mark(self):
        """Where each page's list stands now; the events after it are the next row's."""
        return {handle: len(self.seen(handle)) for handle in self.handles()}

    def payloads(self, event, since):
        return {self.name_of(h): [p for name, p in self.seen(h)[since.get(h, 0):] if name == event]
                for h in self.handles()}

    def expect_row(self, event, trigger, matches, since, seconds=30):
        """Waits until both pages received `event` after `since` with the
        payload expected; `matches` is that payload, or a predicate over it.
        Other payloads of the event may come before it (one event name can
        carry several forms). The bound is against an event that never
        comes: a busy machine may take seconds to run both pages' handlers."""
        accept = matches if callable(matches) else (lambda payload: payload == matches)
        both_matched = lambda p: all(any(accept(payload) for payload in p[w]) for w in p) and p
        got = wait_until(lambda: both_matched(self.payloads(event, since)), seconds) or self.payloads(event, since)
        good = all(any(accept(payload) for payload in got[w]) for w in ("main", "pill")) if self.pill else False
        rows.append((event, trigger, got.get("main", []), got.get("pill", [])))
        check(good, f"{event} ← {trigger}: main {short(got.get('main'))}, pill {short(got.get('pill'))}")
        return got


def short(value):
    return json.dumps(value, ensure_ascii=False)[:160]


def print_table():
    """The rows so far, one line each: event | trigger | main page | pill."""
    print("event | trigger | main page received | pill received")
    for event, trigger, main, pill in rows:
        print(f"{event} | {trigger} | {short(main)} | {short(pill)}")
