#!/usr/bin/env python3
"""Backup benchmark: a first and a second backup of a large account on the stand-in service.

The account: 50 notebooks, 2,000 notes of 100 bytes to 1 MiB (spread evenly on a log scale) and
500 images on the image host. Between the runs 20 notes change. Prints the notes a second of the
first run, the second run's time against the first, and each run's peak memory (resident set of
the backup process) beside the size of the account, which shows whether memory stays flat.

Run:  python3 bench/backup/backup_bench.py [--build build/dev] [--notes 2000 ...]
The requests follow the program's politeness (two at a time, a pause after each burst), so the
times include those pauses. The machine may be shared: read the figures with that in mind.
"""

import argparse
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STAND_IN = os.path.join(ROOT, "tests", "stand_in", "stand_in.py")


def call(port, method, target, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    connection.request(method, target, body=json.dumps(body).encode() if body is not None else None,
                       headers=headers or {})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    if response.status != 200:
        raise RuntimeError("%s %s: %d %s" % (method, target, response.status, data[:200]))
    return json.loads(data) if data else None


def backup(tool, base, image_host, folder, cookie):
    """One run; gives its summary and peak resident memory in MiB."""
    environment = dict(os.environ, NIVRA_BACKUP_COOKIE=cookie)
    process = subprocess.Popen([tool, base, image_host, folder], stdout=subprocess.PIPE, env=environment)
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = status
    if status != 0:
        raise RuntimeError("the backup failed: %s" % output.decode())
    summary = json.loads(output)
    summary["peak_mib"] = usage.ru_maxrss / 1024.0
    return summary


def folder_size(folder):
    total = 0
    for path, _, files in os.walk(folder):
        total += sum(os.path.getsize(os.path.join(path, name)) for name in files)
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "dev"))
    parser.add_argument("--notebooks", type=int, default=50)
    parser.add_argument("--notes", type=int, default=2000)
    parser.add_argument("--images", type=int, default=500)
    parser.add_argument("--min-size", type=int, default=100)
    parser.add_argument("--max-size", type=int, default=1024 * 1024)
    parser.add_argument("--changed", type=int, default=20)
    options = parser.parse_args()
    tool = os.path.join(options.build, "bench", "backup", "nivra_backup_run")
    if not os.path.exists(tool):
        sys.exit("build the benchmark first: cmake --build --preset dev --target nivra_backup_run")

    stand_in = subprocess.Popen([sys.executable, STAND_IN, "--port", "0", "--exit-on-stdin-close"],
                                stdout=subprocess.PIPE, stdin=subprocess.PIPE)
    work = tempfile.mkdtemp(prefix="nivra-backup-bench-")
    try:
        base = stand_in.stdout.readline().decode().strip()
        image_host = stand_in.stdout.readline().decode().strip()
        port = int(base.rsplit(":", 1)[1])
        call(port, "PUT", "/__admin/state", {"users": [{"id": 1, "username": "bench", "password": "x",
                                                        "nickname": "bench", "slug": "b3nch"}]})
        call(port, "POST", "/__admin/generate",
             {"user": "bench", "notebooks": options.notebooks, "notes": options.notes,
              "images": options.images, "min_size": options.min_size,
              "max_size": options.max_size, "seed": 2026})
        cookie = call(port, "POST", "/__admin/sessions", {"user": "bench"})["cookie"]
        folder = os.path.join(work, "backup")

        first = backup(tool, base, image_host, folder, cookie)
        size = folder_size(folder)

        # Change some notes through the service's own save, spread over the notebooks.
        headers = {"Cookie": cookie, "Content-Type": "application/json"}
        notebooks = call(port, "GET", "/author/notebooks", headers={"Cookie": cookie})
        changed = 0
        for i in range(options.changed):
            notebook = notebooks[i % len(notebooks)]
            notes = call(port, "GET", "/author/notebooks/%d/notes" % notebook["id"], headers={"Cookie": cookie})
            note = notes[(i // len(notebooks)) % len(notes)]
            call(port, "PUT", "/author/notes/%d" % note["id"],
                 {"id": str(note["id"]), "autosave_control": note["autosave_control"] + 1,
                  "title": note["title"], "content": "改过的第 %d 篇\n" % i}, headers)
            changed += 1

        second = backup(tool, base, image_host, folder, cookie)
    finally:
        stand_in.stdin.close()
        stand_in.wait(30)
        shutil.rmtree(work, ignore_errors=True)

    print("account: %d notebooks, %d notes (%d-%d bytes), %d images; %.1f MiB written"
          % (options.notebooks, options.notes, options.min_size, options.max_size, options.images,
             size / 1048576.0))
    print("first run:  %.2f s, %d notes copied, %d images, %.1f notes/s, peak memory %.1f MiB"
          % (first["seconds"], first["copied"], first["images"], first["copied"] / first["seconds"],
             first["peak_mib"]))
    print("second run: %.2f s (%.1f%% of the first), %d notes changed, %d copied, %d unchanged, peak memory %.1f MiB"
          % (second["seconds"], 100.0 * second["seconds"] / first["seconds"], changed,
             second["copied"], second["unchanged"], second["peak_mib"]))
    print("second run below a tenth of the first: %s" % ("yes" if second["seconds"] * 10 < first["seconds"] else "NO"))
    if first["copied"] != options.notes or first["images"] != options.images:
        print("INCOMPLETE: the first run copied %d of %d notes and %d of %d images"
              % (first["copied"], options.notes, first["images"], options.images))


if __name__ == "__main__":
    main()
