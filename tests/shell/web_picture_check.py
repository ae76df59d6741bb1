#!/usr/bin/python3
"""A profile picture the real program cached in one run shows in the next
run with the backend gone, driven by WebDriver: in the first run, signed in
with a profile whose picture the stand-in backend serves, the sidebar's
avatar draws the picture and the program's image cache holds its bytes; the
program ends, the stand-in stops, and in a second run on the same folders
the sidebar's avatar draws the same picture from the cache.

Usage (inside tests/support/with-desktop-session):
    web_picture_check.py PROGRAM
"""
import base64
import struct
import sys
import time
import zlib

from page_checks import (HOSTS, check, failures, invoke, post_to_backend, private_folders, start_page_backend,
                         start_program_driver, start_window_manager, tidy_folder, wait_for_page, wait_until)

TOKEN = "t-picture-3c9e"
WIDTH, HEIGHT = 5, 3
PICTURE_PATH = "/pictures/claire.png"
# The image cache keys a picture on its address without the query.
CACHE_KEY = f"https://{HOSTS[0]}{PICTURE_PATH}"


def png(width, height):
    """A small opaque PNG: one colour a row."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes((40 * y, 120, 200)) * width for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


PICTURE = png(WIDTH, HEIGHT)

# The sidebar avatar's picture once drawn: [src, naturalWidth, naturalHeight].
AVATAR = """
    const img = document.querySelector('.frame-profile__avatar img');
    return img && img.complete && img.naturalWidth > 0 ? [img.src, img.naturalWidth, img.naturalHeight] : null;
"""


def start_signed_in(program, folder, port):
    driver = start_program_driver(program, folder, port)
    wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
    return driver


def cached_files(folder):
    images = folder / "xdg_cache_home" / "vantrel-desktop" / "images"
    return [p.read_bytes() for p in images.rglob("*") if p.is_file()] if images.exists() else []


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-picture-")
    manager = start_window_manager(folder)
    backend, port = start_page_backend(folder)
    try:
        post_to_backend(folder, port, "/__page/state", {"users": {TOKEN: {"id": 11, "email": "claire@example.fr"}}})
        post_to_backend(folder, port, "/__profile/state", {"accounts": {TOKEN: {"profile": {
            "id": 11, "email": "claire@example.fr", "full_name": "Claire Dubois", "profile_picture_url": PICTURE_PATH}}}})
        post_to_backend(folder, port, "/__pictures/state",
                        {"pictures": {"claire.png": {"base64": base64.b64encode(PICTURE).decode(), "mime": "image/png"}}})

        driver = start_signed_in(program, folder, port)
        try:
            stored = invoke(driver, "secure_set", {"key": "auth_token", "value": TOKEN})
            check(stored == {"ok": None}, f"the session is stored: {stored}")
            driver.execute_script("window.location.assign('/')")
            path = wait_until(lambda: driver.execute_script(
                "return document.querySelector('.frame-profile') && location.pathname"), 20)
            check(path == "/", f"the signed-in frame is drawn: {path}")
            first = wait_until(lambda: driver.execute_script(AVATAR), 30)
            check(first is not None and first[1:] == [WIDTH, HEIGHT], f"the sidebar's avatar draws the picture: {first}")
            record = wait_until(lambda: (invoke(driver, "image_cache_get", {"url": CACHE_KEY}).get("ok") or None), 20)
            held = base64.b64decode(record["data"]) if record else b""
            check(held == PICTURE and record["mime"] == "image/png",
                  f"the image cache holds the picture under its address: {len(held)} bytes")
        finally:
            driver.quit()
    finally:
        backend.terminate()
        backend.wait()
    check(PICTURE in cached_files(folder), "the picture's bytes are in the cache folder")

    try:
        driver = start_signed_in(program, folder, port)
        try:
            path = driver.execute_script("return location.pathname")
            check(path != "/auth", f"the next run is still signed in: {path}")
            second = wait_until(lambda: driver.execute_script(AVATAR), 30)
            check(second is not None and second[1:] == [WIDTH, HEIGHT],
                  f"with the backend stopped, the next run's avatar draws the cached picture: {second}")
            check(second is not None and second[0].startswith("blob:"), f"from the cache's copy: {second and second[0]}")
        finally:
            driver.quit()
    finally:
        manager.terminate()
        manager.wait()
    tidy_folder(folder)
    print(f"web: picture window {int(time.monotonic() - started)} s")
    print(f"web picture check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
