#!/usr/bin/python3
"""The release scripts/package makes, checked from outside.

    release_check.py make BUILD_DIR FOLDER
        A throw-away minisign key pair (its secret half in a temporary folder,
        deleted once used; the public half kept in FOLDER/key), then `scripts/package --build-dir BUILD_DIR --out
        FOLDER/release` signing with it; checks the package's fields and
        files, runs lintian on it (no error allowed), and checks the update
        archive, its signature and the release document.

    release_check.py unsigned BUILD_DIR FOLDER
        The same command without a key: the package and the archive, which
        the command says is unsigned, and neither signature nor document.

    release_check.py install FOLDER
        Installs FOLDER/release's package with dpkg -i, starts the installed
        program without a display to print its version (and sees it hand over
        to a newer update installed for the user), validates its desktop
        entries, and removes it with dpkg --purge (also when a step failed):
        the package's paths and dpkg's list of packages end as they began.
        Needs root, or sudo without a password; otherwise it ends with 77
        (ctest shows the entry as skipped).
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
SKIPPED = 77
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(vantrel_desktop VERSION ([0-9.]+)", text).group(1)


def release_files(folder, version):
    release = folder / "release"
    return (release / f"vantrel_{version}_amd64.deb", release / f"vantrel_{version}_linux-x86_64.tar.gz")


def package_paths(deb):
    """The package's paths as installed, from dpkg -c: (files, folders)."""
    listing = run(["dpkg-deb", "--contents", str(deb)], check=True).stdout
    files, folders = [], []
    for line in listing.splitlines():
        mode, name = line.split()[0], line.split(None, 5)[5]
        path = "/" + name.removeprefix("./").split(" -> ")[0].rstrip("/")
        if path == "/":
            continue
        (folders if mode.startswith("d") else files).append(path)
    return files, folders


def check_package(deb, version):
    fields = {}
    for name in ["Package", "Version", "Architecture", "Depends", "Maintainer", "Section", "Description"]:
        fields[name] = run(["dpkg-deb", "--field", str(deb), name], check=True).stdout.strip()
    check(fields["Package"] == "vantrel", f"the package is named vantrel: {fields['Package']!r}")
    check(fields["Version"] == version, f"its version is the project's, {version}: {fields['Version']!r}")
    check(fields["Architecture"] == "amd64", f"it is for amd64: {fields['Architecture']!r}")
    print("Depends: " + fields["Depends"])
    depends = [item.strip().split()[0] for item in fields["Depends"].split(",") if item.strip()]
    for library in ["libwebkit2gtk-4.1-0", "libgtk-3-0", "libpulse0", "libcurl4", "libsecret-1-0", "libc6"]:
        check(library in depends, f"Depends names {library} (dpkg-shlibdeps)")

    listing = run(["dpkg-deb", "--contents", str(deb)], check=True).stdout
    print("== dpkg -c " + deb.name)
    print(listing, end="")
    files, _ = package_paths(deb)
    expected = ["/usr/bin/vantrel", "/usr/share/applications/com.vantrel.desktop.desktop",
                "/usr/share/doc/vantrel/copyright", "/usr/share/doc/vantrel/changelog.gz",
                "/usr/share/man/man1/vantrel.1.gz"]
    expected += [f"/usr/share/icons/hicolor/{s}x{s}/apps/vantrel.png" for s in [16, 32, 48, 64, 128, 256]]
    check(sorted(files) == sorted(expected), f"the package holds exactly {expected}: {sorted(files)}")
    check(re.search(r"^-rwxr-xr-x root/root .* \./usr/bin/vantrel$", listing, re.M) is not None,
          "the program is root's, 0755")

    unpacked = Path(run(["mktemp", "-d", "/tmp/vantrel-deb-XXXXXX"], check=True).stdout.strip())
    try:
        run(["dpkg-deb", "--extract", str(deb), str(unpacked)], check=True)
        entry = unpacked / "usr/share/applications/com.vantrel.desktop.desktop"
        text = entry.read_text()
        check("\nNoDisplay" not in text, "the menu entry shows in the menu")
        check(re.search(r"^Categories=.+;$", text, re.M) is not None, "the menu entry has categories")
        check("\nIcon=vantrel\n" in text, "the menu entry names the icon vantrel")
        check("\nMimeType=x-scheme-handler/vantrel;\n" in text, "the menu entry handles vantrel:// links")
        validated = run(["desktop-file-validate", str(entry)])
        check(validated.returncode == 0 and validated.stdout.strip() == "",
              f"desktop-file-validate finds nothing: {validated.stdout.strip()!r}")
        for size in [16, 32, 48, 64, 128, 256]:
            icon = unpacked / f"usr/share/icons/hicolor/{size}x{size}/apps/vantrel.png"
            described = run(["file", "--brief", str(icon)]).stdout
            check(f"PNG image data, {size} x {size}" in described, f"the {size}-pixel icon is that size: {described.strip()}")
        program = run(["file", "--brief", str(unpacked / "usr/bin/vantrel")]).stdout
        check("stripped" in program and "not stripped" not in program, f"the program is stripped: {program.strip()}")
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)

    lintian = run(["lintian", "--fail-on", "error", str(deb)])
    print("== lintian " + deb.name + f" (exit {lintian.returncode})")
    print(lintian.stdout + lintian.stderr, end="")
    errors = [line for line in lintian.stdout.splitlines() if line.startswith("E:")]
    check(lintian.returncode == 0 and not errors, f"lintian finds no error: {errors}")


def make(build_dir, folder):
    version = project_version()
    shutil.rmtree(folder, ignore_errors=True)
    key = folder / "key"
    key.mkdir(parents=True)
    # The pair is made outside the clone, and only its public half is kept.
    secret_folder = Path(tempfile.mkdtemp(prefix="vantrel-release-key-"))
    try:
        made = run(["minisign", "-G", "-W", "-p", str(key / "release.pub"), "-s", str(secret_folder / "release.sec")])
        if not check(made.returncode == 0, "a throw-away key pair: " + made.stderr.strip()):
            return 1
        packaged = run([str(SOURCE / "scripts/package"), "--build-dir", str(build_dir), "--out", str(folder / "release"),
                        "--notes", "Version d'essai"],
                       env={**os.environ, "VANTREL_RELEASE_KEY": str(secret_folder / "release.sec")})
    finally:
        shutil.rmtree(secret_folder, ignore_errors=True)
    print(packaged.stdout + packaged.stderr, end="")
    if not check(packaged.returncode == 0, "scripts/package made the release"):
        return 1

    deb, archive = release_files(folder, version)
    signature = archive.with_name(archive.name + ".minisig")
    document_path = folder / "release/latest.json"
    for path in [deb, archive, signature, document_path]:
        check(path.is_file(), f"it made {path.name}")
    if failures:
        return 1
    check_package(deb, version)

    names = run(["tar", "--list", "--verbose", "--numeric-owner", "--file", str(archive)], check=True).stdout
    print("== tar -tv " + archive.name)
    print(names, end="")
    entries = names.splitlines()
    check(len(entries) == 1 and entries[0].endswith(" vantrel") and entries[0].startswith("-rwxr-xr-x 0/0"),
          "the update archive holds the program vantrel at its top, 0755, root's")
    verified = run(["minisign", "-V", "-p", str(key / "release.pub"), "-m", str(archive), "-x", str(signature)])
    check(verified.returncode == 0, "the archive's signature holds for the key's public half: " + verified.stdout.strip())
    document = json.loads(document_path.read_text())
    print("== latest.json")
    print(json.dumps(document, ensure_ascii=False, indent=2))
    check(document.get("version") == version, f"the document's version is {version}")
    check(document.get("notes") == "Version d'essai", "the document carries the notes")
    check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", document.get("pub_date", "")) is not None,
          "the document has its date")
    entry = document.get("platforms", {}).get("linux-x86_64", {})
    check(entry.get("url") == f"https://vantrel.app/releases/{version}/{archive.name}",
          f"the document names the archive on the maker's site: {entry.get('url')}")
    check(entry.get("signature") == base64.b64encode(signature.read_bytes()).decode(),
          "the document carries the signature file, Base64")
    check(list(document.get("platforms", {})) == ["linux-x86_64"], "the document has this platform only")
    return 1 if failures else 0


def unsigned(build_dir, folder):
    version = project_version()
    shutil.rmtree(folder, ignore_errors=True)
    env = {k: v for k, v in os.environ.items() if k != "VANTREL_RELEASE_KEY"}
    packaged = run([str(SOURCE / "scripts/package"), "--build-dir", str(build_dir), "--out", str(folder / "release")],
                   env=env)
    print(packaged.stdout + packaged.stderr, end="")
    check(packaged.returncode == 0, "scripts/package made the package without a key")
    check("the update archive is unsigned" in packaged.stdout, "it says the archive is unsigned")
    deb, archive = release_files(folder, version)
    check(deb.is_file() and archive.is_file(), "the package and the archive are there")
    made = sorted(path.name for path in (folder / "release").iterdir()) if (folder / "release").is_dir() else []
    check(made == sorted([deb.name, archive.name]), f"and nothing else (no signature, no document): {made}")
    return 1 if failures else 0


def as_root():
    """The prefix that runs a command as root, or None."""
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and run(["sudo", "-n", "true"]).returncode == 0:
        return ["sudo", "-n"]
    return None


def snapshot(files, folders):
    """What exists now of the package's folders and beside its files, and dpkg's packages."""
    seen = {folder for folder in folders if os.path.lexists(folder)}
    for parent in sorted({os.path.dirname(path) for path in files}):
        if os.path.isdir(parent):
            seen |= {os.path.join(parent, name) for name in os.listdir(parent)}
    # The menu's cache, which a dpkg trigger rebuilds after every install and removal.
    seen.discard("/usr/share/applications/mimeinfo.cache")
    packages = run(["dpkg-query", "--show", "--showformat", "${Package}\t${Version}\t${db:Status-Abbrev}\n"]).stdout
    return seen, packages


def install(folder):
    version = project_version()
    deb, _ = release_files(folder, version)
    sudo = as_root()
    if sudo is None:
        print("SKIPPED: installing the package system-wide needs root, or sudo without a password (sudo -n)")
        return SKIPPED
    if not deb.is_file():
        check(False, f"the package.release fixture made {deb}")
        return 1
    state = run(["dpkg-query", "--show", "--showformat", "${db:Status-Abbrev}", "vantrel"]).stdout.strip()
    if state and not state.startswith("un"):
        print(f"SKIPPED: a package vantrel is on this machine already ({state}); the check would remove it")
        return SKIPPED
    files, folders = package_paths(deb)
    taken = [path for path in files if os.path.lexists(path)]
    if taken:
        check(False, f"nothing on this machine is at the package's paths yet: {taken}")
        return 1
    before = snapshot(files, folders)

    try:
        installed = run(sudo + ["dpkg", "--install", str(deb)])
        print(installed.stdout + installed.stderr, end="")
        if check(installed.returncode == 0, "dpkg -i installed the package"):
            status = run(["dpkg-query", "--show", "--showformat", "${Status}", "vantrel"]).stdout
            check(status == "install ok installed", f"dpkg lists it installed: {status!r}")
            # (A machine whose dpkg leaves out manual pages and documents,
            # path-exclude, installs the rest.)
            listed = set(run(["dpkg", "--listfiles", "vantrel"]).stdout.split())
            needed = [path for path in files if not path.startswith(("/usr/share/man/", "/usr/share/doc/"))]
            check(set(needed) <= listed, "dpkg -L lists the program, its menu entry and its icons")
            check(all(os.path.isfile(path) for path in listed & set(files)) and all(map(os.path.isfile, needed)),
                  "every file dpkg lists is in place")
            on_path = shutil.which("vantrel", path="/usr/bin")
            check(on_path == "/usr/bin/vantrel", f"the program is /usr/bin/vantrel: {on_path}")
            env = {k: v for k, v in os.environ.items() if k not in {"DISPLAY", "WAYLAND_DISPLAY"}}
            # This user's data folder holds no update yet.
            empty_home = Path(tempfile.mkdtemp(prefix="vantrel-empty-home-"))
            try:
                started = run(["/usr/bin/vantrel", "--version"], env={**env, "XDG_DATA_HOME": str(empty_home)},
                              timeout=60)
            finally:
                shutil.rmtree(empty_home, ignore_errors=True)
            check(started.returncode == 0 and started.stdout == f"Vantrel {version}\n",
                  f"the installed program, without a display, prints its version and ends: "
                  f"{started.returncode} {started.stdout!r} {started.stderr!r}")
            # With a newer update installed for the user, that one runs in its place.
            home = Path(tempfile.mkdtemp(prefix="vantrel-update-home-"))
            try:
                newer = home / "vantrel-desktop/app/9.9.9"
                newer.mkdir(parents=True)
                (newer / "vantrel").write_text('#!/bin/sh\necho "9.9.9 started with: $*"\n')
                (newer / "vantrel").chmod(0o700)
                (home / "vantrel-desktop/app/current").symlink_to("9.9.9")
                handed = run(["/usr/bin/vantrel", "--version"], env={**env, "XDG_DATA_HOME": str(home)}, timeout=60)
                check(handed.returncode == 0 and handed.stdout == "9.9.9 started with: --version\n",
                      f"with this user's update 9.9.9 installed, that version runs instead: {handed.stdout!r}")
            finally:
                shutil.rmtree(home, ignore_errors=True)
            entries = [path for path in files if path.startswith("/usr/share/applications/")]
            for entry in entries:
                validated = run(["desktop-file-validate", entry])
                check(validated.returncode == 0 and validated.stdout.strip() == "",
                      f"desktop-file-validate {entry}: {validated.stdout.strip()!r}")
            check(len(entries) == 1, f"one desktop entry: {entries}")
    finally:
        purged = run(sudo + ["dpkg", "--purge", "vantrel"])
        print(purged.stdout + purged.stderr, end="")
    check(purged.returncode == 0, "dpkg --purge removed it")
    state = run(["dpkg-query", "--show", "--showformat", "${db:Status-Abbrev}", "vantrel"]).stdout.strip()
    check(state == "" or state.startswith("un"), f"dpkg no longer knows the package: {state!r}")
    left = [path for path in files if os.path.lexists(path)]
    check(not left, f"none of its files is left: {left}")
    after = snapshot(files, folders)
    check(after[0] == before[0], f"its folders are there as before and hold what they held: "
          f"added {sorted(after[0] - before[0])}, removed {sorted(before[0] - after[0])}")
    check(after[1] == before[1], "dpkg's list of packages is as it was")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "make":
        code = make(Path(argv[2]), Path(argv[3]))
    elif len(argv) == 4 and argv[1] == "unsigned":
        code = unsigned(Path(argv[2]), Path(argv[3]))
    elif len(argv) == 3 and argv[1] == "install":
        code = install(Path(argv[2]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    if code != SKIPPED:
        print("FAIL" if code else "PASS")
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv))
