#!/usr/bin/python3
"""Runs clang-tidy with the project's .clang-tidy files over the program's and the tests' sources,
taken from build/compile_commands.json, every finding an error, one clang-tidy per core.

A source file that came out clean is remembered in build/lint-cache.json under a hash of everything
its result depends on: its text, the text of the project headers it includes (followed through
further includes), its compile command, the .clang-tidy files and the clang-tidy version. The next
run checks again only the files whose hash changed.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import subprocess
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.path.join(ROOT, "build")
CACHE = os.path.join(BUILD, "lint-cache.json")
CHECKED_TREES = ("src", "tests")
# Compile probes whose test is that they do not compile.
SKIPPED = (os.path.join(ROOT, "tests", "layers") + os.sep,)
CLANG_TIDY = os.environ.get("CLANG_TIDY", "clang-tidy")
INCLUDE = re.compile(rb'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class TIncludeScanner:
    """The project headers a file reaches through quoted includes, resolved the way the build's
    include paths resolve them: next to the including file, else from the top of src/ or tests/."""

    def __init__(self):
        self.direct_ = {}

    def DirectIncludes(self, path):
        if path not in self.direct_:
            found = []
            for name in INCLUDE.findall(read(path)):
                name = name.decode()
                for base in (os.path.dirname(path), *(os.path.join(ROOT, t) for t in CHECKED_TREES)):
                    candidate = os.path.realpath(os.path.join(base, name))
                    if os.path.isfile(candidate):
                        found.append(candidate)
                        break
            self.direct_[path] = found
        return self.direct_[path]

    def Reachable(self, path):
        seen, pending = set(), [path]
        while pending:
            for header in self.DirectIncludes(pending.pop()):
                if header not in seen:
                    seen.add(header)
                    pending.append(header)
        return sorted(seen)


def ToolFingerprint():
    digest = hashlib.sha256()
    digest.update(subprocess.run([CLANG_TIDY, "--version"], capture_output=True, check=True).stdout)
    configs = [os.path.join(ROOT, ".clang-tidy")]
    for tree in CHECKED_TREES:
        for folder, _, files in sorted(os.walk(os.path.join(ROOT, tree))):
            if ".clang-tidy" in files:
                configs.append(os.path.join(folder, ".clang-tidy"))
    for config in configs:
        digest.update(config.encode() + b"\0" + read(config))
    return digest.hexdigest()


def FileFingerprint(tool, entry, scanner):
    digest = hashlib.sha256(tool.encode())
    digest.update(json.dumps([entry["directory"], entry.get("command"), entry.get("arguments")]).encode())
    for path in [entry["file"], *scanner.Reachable(entry["file"])]:
        digest.update(path.encode() + b"\0" + read(path))
    return digest.hexdigest()


def Diagnostics(output):
    """The output cut into diagnostics, each a line "file:line:col: warning|error: ..." with the lines
    that follow it; the counts clang-tidy prints about itself are left out."""
    blocks = []
    for line in output.splitlines():
        if re.match(r"^\S.*:\d+:\d+: (warning|error): ", line) or re.match(r"^(warning|error): ", line):
            blocks.append(line)
        elif blocks and not re.match(r"^\d+ (warning|error)s? (generated|treated as error)", line):
            blocks[-1] += "\n" + line
    return blocks


def Lint(path):
    run = subprocess.run([CLANG_TIDY, "-p", BUILD, "--quiet", "--warnings-as-errors=*", path],
                         capture_output=True, text=True)
    return path, run.returncode, Diagnostics(run.stdout + run.stderr)


def main():
    database = os.path.join(BUILD, "compile_commands.json")
    if not os.path.isfile(database):
        sys.exit("lint: no %s; build first (scripts/build.sh)" % database)
    with open(database) as f:
        entries = {}
        for entry in json.load(f):
            path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
            if os.path.relpath(path, ROOT).split(os.sep)[0] in CHECKED_TREES and not path.startswith(SKIPPED):
                entries[path] = dict(entry, file=path)
    try:
        with open(CACHE) as f:
            clean = json.load(f)
    except (OSError, ValueError):
        clean = {}

    tool, scanner = ToolFingerprint(), TIncludeScanner()
    fingerprints = {path: FileFingerprint(tool, entry, scanner) for path, entry in entries.items()}
    stale = sorted(path for path, fingerprint in fingerprints.items() if clean.get(path) != fingerprint)
    print("lint: %d of %d files to check (the others are unchanged since they were clean)"
          % (len(stale), len(entries)), flush=True)

    failed, shown = [], set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for path, code, diagnostics in pool.map(Lint, stale):
            if code == 0:
                clean[path] = fingerprints[path]
                continue
            clean.pop(path, None)
            failed.append(os.path.relpath(path, ROOT))
            for diagnostic in diagnostics:
                if diagnostic not in shown:
                    shown.add(diagnostic)
                    print(diagnostic, flush=True)
            if not diagnostics:
                print("%s: clang-tidy failed with exit code %d" % (path, code), flush=True)

    clean = {path: value for path, value in clean.items() if path in entries}
    with open(CACHE + ".tmp", "w") as f:
        json.dump(clean, f, indent=0, sort_keys=True)
    os.replace(CACHE + ".tmp", CACHE)
    if failed:
        sys.exit("lint: findings in %d files: %s" % (len(failed), " ".join(failed)))
    print("lint: clean")


if __name__ == "__main__":
    main()
