"""The Debian package of Nivra, from build to a running installed program.

1. scripts/package builds the package and prints its path.
2. Its metadata: name, version, architecture, and dependencies that cover every shared library
   the package's programs and libraries need (each library's owning Debian package is listed);
   no maintainer scripts, so installing changes nothing but the package's own files.
3. Its contents: everything under /usr, the program, its engine, its pages with their
   libraries, the desktop entry, the AppStream metadata and the icon in every size; nothing
   refers to the build tree (no RPATH).
4. The validators: desktop-file-validate, appstreamcli validate and validate-tree (offline).
5. Installed with dpkg into an empty root and purged again, nothing is left behind.
6. Unpacked with dpkg -x into a temporary root, the installed program answers --version and
   --help, and on a private Xvfb (XDG folders in a temporary home, the service pointed at the
   local stand-in) it opens its window and loads both pages from the installed pages folder
   and its engine from the installed engine folder, writing nothing into the installed tree.
"""

import argparse
import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "e2e"))

from nivra_session import (DevTools, Failure, Input, Screen, StandIn, XServer,  # noqa: E402
                           check, ended_with_us, find_main_window, free_port, kill_all,
                           process_tree, wait_for)

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
NOT_SIGNED_IN = "等待登陆"


def run(*command, **options):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=options.pop("timeout", 120), **options).stdout.decode()


def step(text):
    print("-- " + text, flush=True)


# ---------------------------------------------------------------------------------------------
# 1. Build


def build_package():
    started = time.monotonic()
    result = subprocess.run([os.path.join(SOURCE_ROOT, "scripts", "package"), "--no-setup"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=2000)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode(errors="replace")[-6000:])
        raise Failure("scripts/package failed with status %d" % result.returncode)
    lines = result.stdout.decode().strip().splitlines()
    check(lines, "scripts/package printed no path")
    deb = lines[-1]
    check(os.path.isfile(deb), "scripts/package printed %r, which is no file" % deb)
    print("   built %s in %.0f s" % (deb, time.monotonic() - started))
    return deb


# ---------------------------------------------------------------------------------------------
# 2. Metadata


def fields(deb):
    text = run("dpkg-deb", "--field", deb)
    out, name = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and name:
            out[name] += "\n" + line
        elif ":" in line:
            name, value = line.split(":", 1)
            out[name] = value.strip()
    return out


def depended_packages(depends):
    """Package names of a Depends field (alternatives included)."""
    names = set()
    for clause in depends.split(","):
        for alternative in clause.split("|"):
            name = alternative.strip().split(" ", 1)[0].split(":", 1)[0]
            if name:
                names.add(name)
    return names


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def needed_libraries(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", path))


def library_owner(soname):
    """The Debian package that holds the system's copy of a shared library."""
    for line in run("ldconfig", "-p").splitlines():
        match = re.match(r"\s*(\S+) \([^)]*\) => (\S+)", line)
        if match and match.group(1) == soname:
            owner = subprocess.run(["dpkg", "-S", os.path.realpath(match.group(2))],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            if not owner:  # a merged-/usr path: ask for the /lib spelling too
                owner = subprocess.run(["dpkg", "-S", match.group(2)], stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL).stdout
            return owner.decode().split(":", 1)[0].strip() or None
    return None


def check_metadata(deb, root):
    step("metadata")
    info = fields(deb)
    version = info.get("Version", "")
    architecture = run("dpkg", "--print-architecture").strip()
    check(info.get("Package") == "nivra", "package name: %r" % info.get("Package"))
    check(re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", version), "version: %r" % version)
    check(info.get("Architecture") == architecture, "architecture: %r" % info.get("Architecture"))
    check(os.path.basename(deb) == "nivra_%s_%s.deb" % (version, architecture),
          "file name: %s" % os.path.basename(deb))
    check(info.get("Maintainer") and info.get("Description") and info.get("Section"),
          "Maintainer, Description and Section must be filled: %r" % info)
    depends = depended_packages(info.get("Depends", ""))
    # Every library the package's ELF files need comes from a package it depends on (or from
    # the package itself).
    own = set()
    elves = []
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path) and is_elf(path):
                elves.append(path)
                own.add(name)
    check(len(elves) == 2, "the package should hold two ELF files, the program and its engine: %r"
          % elves)
    uncovered = []
    for path in elves:
        for soname in needed_libraries(path):
            if soname in own:
                continue
            owner = library_owner(soname)
            if owner is None or owner not in depends:
                uncovered.append("%s needs %s (from %s)" % (os.path.basename(path), soname, owner))
    check(not uncovered, "dependencies missing from Depends: %s" % "; ".join(uncovered))
    for package in depends:
        run("dpkg-query", "--show", package)  # each one is a real Debian package
    print("   Depends: " + info["Depends"])
    # Installing runs nothing: no maintainer scripts.
    listing = subprocess.run("dpkg-deb --ctrl-tarfile '%s' | tar -t" % deb, shell=True,
                             check=True, stdout=subprocess.PIPE).stdout.decode().split()
    scripts = [n for n in listing if os.path.basename(n) in ("preinst", "postinst", "prerm",
                                                             "postrm", "config")]
    check(not scripts, "the package has maintainer scripts: %r" % scripts)
    # apt would take it as it is on this Debian (its dependencies are all satisfiable).
    simulated = subprocess.run(["apt-get", "install", "--simulate", "--no-install-recommends",
                                os.path.abspath(deb)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=300)
    out = simulated.stdout.decode(errors="replace")
    check(simulated.returncode == 0 and re.search(r"^Inst nivra ", out, re.M),
          "apt-get install --simulate refused the package:\n" + out[-3000:])
    return version


# ---------------------------------------------------------------------------------------------
# 3. Contents


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", "%s is no PNG" % path)
    return struct.unpack(">II", head[16:24])


def engine_library(root):
    found = [os.path.join(folder, name) for folder, _, files in os.walk(os.path.join(root, "usr"))
             for name in files if name == "libnivra_engine.so"]
    check(len(found) == 1, "one engine library expected: %r" % found)
    return found[0]


def check_contents(deb, root):
    step("contents")
    listing = run("dpkg-deb", "--contents", deb)
    paths = [line.split()[-1] for line in listing.splitlines() if line.strip()]
    outside = [p for p in paths if not (p == "./" or p.startswith("./usr/"))]
    check(not outside, "files outside /usr: %r" % outside)
    expected = [
        "usr/bin/nivra",
        "usr/share/nivra/public/nav.html",
        "usr/share/nivra/public/index.html",
        "usr/share/nivra/public/vendor/markdown-it.min.js",
        "usr/share/nivra/public/vendor/purify.min.js",
        "usr/share/applications/nivra.desktop",
        "usr/share/icons/hicolor/scalable/apps/nivra.svg",
        "usr/share/doc/nivra/copyright",
        "usr/share/doc/nivra/changelog.gz",
        "usr/share/man/man1/nivra.1.gz",
    ] + ["usr/share/icons/hicolor/%dx%d/apps/nivra.png" % (n, n) for n in ICON_SIZES]
    missing = [p for p in expected if not os.path.isfile(os.path.join(root, p))]
    check(not missing, "missing from the package: %r" % missing)
    check(os.access(os.path.join(root, "usr/bin/nivra"), os.X_OK), "the program is not executable")
    for n in ICON_SIZES:
        size = png_size(os.path.join(root, "usr/share/icons/hicolor/%dx%d/apps/nivra.png" % (n, n)))
        check(size == (n, n), "the %d-pixel icon is %dx%d" % (n, size[0], size[1]))
    metainfo = [p for p in os.listdir(os.path.join(root, "usr/share/metainfo"))
                if p.endswith(".metainfo.xml")]
    check(len(metainfo) == 1, "one AppStream file expected: %r" % metainfo)
    # Every page file the build tree's pages folder holds is installed.
    built_pages = os.path.join(SOURCE_ROOT, "build", "package", "src", "gui", "public")
    for folder, _, files in os.walk(built_pages):
        for name in files:
            relative = os.path.relpath(os.path.join(folder, name), built_pages)
            check(os.path.isfile(os.path.join(root, "usr/share/nivra/public", relative)),
                  "page file not installed: " + relative)
    # Nothing points into the build tree, and the files were stripped.
    engine = os.path.relpath(engine_library(root), root)
    # Not where the dynamic linker looks (so no ldconfig is due), beside nothing else.
    check(re.fullmatch(r"usr/lib/([a-z0-9_-]+/)?nivra/libnivra_engine\.so", engine),
          "the engine lies at " + engine)
    for elf in ("usr/bin/nivra", engine):
        dynamic = run("readelf", "-d", os.path.join(root, elf))
        check("RPATH" not in dynamic and "RUNPATH" not in dynamic, "%s keeps a run path" % elf)
        check(".symtab" not in run("readelf", "-S", "-W", os.path.join(root, elf)),
              "%s is not stripped" % elf)
    return os.path.join(root, "usr/share/metainfo", metainfo[0])


# ---------------------------------------------------------------------------------------------
# 4. Validators


def desktop_entry(root):
    entry = {}
    with open(os.path.join(root, "usr/share/applications/nivra.desktop"), encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


def check_validators(root, metainfo):
    step("validators")
    desktop = os.path.join(root, "usr/share/applications/nivra.desktop")
    result = subprocess.run(["desktop-file-validate", desktop], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    check(result.returncode == 0 and not result.stdout.strip(),
          "desktop-file-validate: " + result.stdout.decode())
    for command in (["appstreamcli", "validate", "--no-net", "--pedantic", metainfo],
                    ["appstreamcli", "validate-tree", "--no-net", root]):
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = result.stdout.decode()
        check(result.returncode == 0, "%s failed:\n%s" % (" ".join(command[:2]), out))
        # Pedantic hints pass too, but none is expected.
        check(not re.search(r"^[EWIP]: ", out, re.M), "%s reported:\n%s" % (command[1], out))
    entry = desktop_entry(root)
    check(os.path.isfile(os.path.join(root, "usr/bin", entry["Exec"].split()[0])),
          "the desktop entry starts %r, which the package does not hold" % entry["Exec"])
    check(os.path.isfile(os.path.join(root, "usr/share/icons/hicolor/scalable/apps",
                                      entry["Icon"] + ".svg")),
          "the desktop entry's icon %r is not installed" % entry["Icon"])
    with open(metainfo, encoding="utf-8") as f:
        text = f.read()
    for needed in ('<launchable type="desktop-id">nivra.desktop</launchable>',
                   '<summary xml:lang="zh-CN">', '<p xml:lang="zh-CN">', "<summary>"):
        check(needed in text, "the AppStream metadata lacks %r" % needed)
    check("@" not in text, "the AppStream metadata keeps a placeholder")


# ---------------------------------------------------------------------------------------------
# 5. Install and purge with dpkg


def check_install_and_purge(deb, work):
    step("dpkg install and purge in an empty root")
    root = os.path.join(work, "dpkg-root")
    admin = os.path.join(root, "var", "lib", "dpkg")
    for folder in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, folder))
    for name in ("status", "available"):
        open(os.path.join(admin, name), "w").close()
    before = set(snapshot(root))
    dpkg = ["dpkg", "--root=" + root, "--log=/dev/null", "--force-depends",
            "--force-not-root", "--no-triggers"]
    run(*dpkg, "--install", deb, timeout=300)
    check(os.path.isfile(os.path.join(root, "usr/bin/nivra")), "dpkg installed no program")
    run(*dpkg, "--purge", "nivra", timeout=300)
    left = sorted(p for p in set(snapshot(root)) - before
                  if not p.startswith("var/lib/dpkg/"))
    check(not left, "the purge left behind: %r" % left)


def snapshot(root):
    """Relative paths of every file and folder under root, with their modification times."""
    out = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            out[os.path.relpath(path, root)] = os.lstat(path).st_mtime_ns
    return out


# ---------------------------------------------------------------------------------------------
# 6. The installed program


def check_command_line(program, version):
    step("--version and --help")
    check(run(program, "--version") == "nivra %s\n" % version, "--version answered differently")
    help_text = run(program, "--help")
    for name in ("NIVRA_SERVICE_BASE", "NIVRA_UPLOAD_ENDPOINT", "NIVRA_ANNOUNCEMENT_URL",
                 "$XDG_CONFIG_HOME", "$XDG_STATE_HOME", "$XDG_DATA_HOME"):
        check(name in help_text, "--help does not name " + name)
    # The manual page explains every variable and folder --help names.
    with gzip.open(os.path.join(os.path.dirname(os.path.dirname(program)),
                                "share/man/man1/nivra.1.gz"), "rt", encoding="utf-8") as f:
        manual = f.read()
    names = re.findall(r"^  ([A-Z][A-Z0-9_]*(?:, [A-Z][A-Z0-9_]*)*)$", help_text, re.M)
    names = [n for group in names for n in group.split(", ")]
    names += re.findall(r"^  (\$XDG_[A-Z]+_HOME)", help_text, re.M)
    check(len(names) >= 8, "--help's variables were not found in: " + help_text)
    missing = [n for n in names if n not in manual]
    check(not missing, "the manual page does not explain %r" % missing)


def loaded_from(page, path):
    """Waits until the page shows the file at path (a page found by its address may still be
    committing the load when first asked)."""
    expected = "file://" + path
    try:
        wait_for(lambda: page.eval("location.href") == expected, 60, "the page " + expected)
    except Failure:
        raise Failure("the page came from %s, not %s" % (page.eval("location.href"), expected))


INSTALLED_HEADING = "安装好的预览"


def check_running(root, work, out_dir):
    step("the installed program on Xvfb")
    program = os.path.join(root, "usr/bin/nivra")
    pages = os.path.join(root, "usr/share/nivra/public")
    engine = engine_library(root)
    installed_before = snapshot(root)
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    server = XServer()
    stand_in = StandIn()
    process = None
    try:
        screen, user_input = Screen(server.display), Input(server.display)
        debug_port = free_port()
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("NIVRA_", "XDG_", "QT_", "QTWEBENGINE_"))
               and k not in ("DESKTOP_SESSION", "SESSION_MANAGER", "LD_LIBRARY_PATH")}
        env.update({
            "DISPLAY": server.display,
            "QT_QPA_PLATFORM": "xcb",
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_RUNTIME_DIR": home,
            # As with the package installed: the desktop finds its icon under the data folders.
            "XDG_DATA_DIRS": os.path.join(root, "usr/share") + ":/usr/share",
            "NIVRA_SERVICE_BASE": stand_in.base,
            "NIVRA_UPLOAD_ENDPOINT": stand_in.upload,
            "QTWEBENGINE_REMOTE_DEBUGGING": "127.0.0.1:%d" % debug_port,
        })
        # A file named on the command line opens on the editor page, which makes the preview's
        # view and loads its page from the installed pages folder.
        note = os.path.join(home, "installed.md")
        with open(note, "w", encoding="utf-8") as f:
            f.write("# %s\n" % INSTALLED_HEADING)
        stderr = open(os.path.join(work, "program-stderr.txt"), "wb")
        process = subprocess.Popen(ended_with_us() + [program, "--", note], env=env, cwd=home,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=stderr, start_new_session=True)
        window = find_main_window(user_input, timeout=180)
        devtools = DevTools(debug_port)

        nav = devtools.page(lambda u: u.endswith("/nav.html"), timeout=120,
                            what="the navigation page")
        # The page came from the installed pages folder, and the program's calls reach it.
        loaded_from(nav, pages + "/nav.html")
        wait_for(lambda: nav.eval("(document.getElementById('name') || {}).textContent")
                 == NOT_SIGNED_IN, 60, "the navigation bar to show %r" % NOT_SIGNED_IN)

        preview = devtools.page(lambda u: u.endswith("/index.html"), timeout=60,
                                what="the preview page")
        loaded_from(preview, pages + "/index.html")
        wait_for(lambda: preview.eval("document.readyState === 'complete'"), 60,
                 "the preview page to load")
        # Its libraries loaded from the installed vendor folder.
        check(preview.eval("typeof window.markdownit === 'function' && "
                           "typeof window.DOMPurify === 'function' && "
                           "typeof window.setMd === 'function'"),
              "the preview page's libraries did not load")
        wait_for(lambda: INSTALLED_HEADING in (preview.eval(
            "(() => { const e = document.getElementById('preview'); return e ? e.innerText : ''; })()")
            or ""), 60, "the preview to show the file named on the command line")
        # The sign-in view shows the stand-in's page: the engine itself works.
        devtools.page(lambda u: u.startswith(stand_in.base + "/sign_in"), timeout=120,
                      what="the sign-in page")

        with open("/proc/%d/maps" % process.pid) as f:
            maps = f.read()
        check(engine in maps, "the engine was not loaded from " + engine)

        # The desktop ties the window to the desktop entry by its class, and shows its icon.
        properties = run("xprop", "-display", server.display, "-id", str(window), "WM_CLASS",
                         "_NET_WM_ICON")
        wm_class = re.search(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"', properties)
        check(wm_class and wm_class.group(2) == desktop_entry(root)["StartupWMClass"],
              "the window's class does not match the desktop entry: " + properties[:200])
        check("_NET_WM_ICON(CARDINAL)" in properties, "the window has no icon")

        left, top, width, height = user_input.geometry(window)
        shot = os.path.join(out_dir, "installed-program.png")
        screen.grab(left, top, width, height).save_png(shot)
        print("   screenshot: " + shot)
        check(process.poll() is None, "the program ended")
    finally:
        if process is not None:
            kill_all(process, process_tree(process.pid))
        stand_in.stop()
        server.stop()
    changed = sorted(p for p, t in snapshot(root).items() if installed_before.get(p) != t)
    changed += sorted(set(installed_before) - set(snapshot(root)))
    check(not changed, "running the program changed the installed tree: %r" % changed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True, help="folder for the screenshot")
    parser.add_argument("--deb", help="test this package instead of building one")
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)
    deb = options.deb or build_package()
    with tempfile.TemporaryDirectory(prefix="nivra-package-") as work:
        root = os.path.join(work, "root")
        os.makedirs(root)
        run("dpkg", "-x", deb, root, timeout=300)
        version = check_metadata(deb, root)
        metainfo = check_contents(deb, root)
        check_validators(root, metainfo)
        check_install_and_purge(deb, work)
        check_command_line(os.path.join(root, "usr/bin/nivra"), version)
        check_running(root, work, options.out)
    print("package test passed")


if __name__ == "__main__":
    try:
        main()
    except Failure as problem:
        print("FAILED: %s" % problem, flush=True)
        sys.exit(1)
