#!/usr/bin/env python3
"""The README's first build, then its install line, in a fresh folder.

scripts/run.sh configures the release tree (here a fresh folder, named by QZ_BUILD_DIR) and builds
the targets it builds; `cmake --install` of that tree must then install bin/qzsh with the library,
the header and the pkg-config file. Building the library takes many minutes, so the build is
planned, not run: a `cmake` put first on PATH passes run.sh's configure through and, for its
build, notes the targets. Every file that the build of those targets makes (ninja's list of their
inputs, which holds what is built on the way) is put in place empty, and the real install runs over
the tree: a file it needs that those targets do not make stops it, with status 1, as it stopped a
user's.
Usage: install_after_first_build.py SOURCE_DIR CMAKE
"""
import os
import subprocess
import sys
import tempfile

SOURCE_DIR, CMAKE = sys.argv[1:3]


def ninja_lines(build, *args):
    run = subprocess.run(["ninja", "-C", build, *args], capture_output=True, text=True, check=True)
    return run.stdout.splitlines()


def main():
    with tempfile.TemporaryDirectory() as work:
        build = os.path.join(work, "build")
        shim = os.path.join(work, "bin")
        log = os.path.join(work, "build-arguments")
        os.mkdir(shim)
        with open(os.path.join(shim, "cmake"), "w", encoding="utf-8") as f:
            f.write('#!/bin/sh\nif [ "$1" = --build ]; then printf "%%s\\n" "$@" > "%s"; exit 0; fi\n'
                    'exec "%s" "$@"\n' % (log, CMAKE))
        os.chmod(os.path.join(shim, "cmake"), 0o755)
        env = dict(os.environ, PATH=shim + os.pathsep + os.environ["PATH"], QZ_BUILD_DIR=build)
        # run.sh ends by running the shell it did not get: only its configure and build matter.
        run = subprocess.run([os.path.join(SOURCE_DIR, "scripts", "run.sh"), "samples/hello.prg"], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if not os.path.exists(log) or not os.path.exists(os.path.join(build, "build.ninja")):
            print(f"run.sh did not configure and build {build} (status {run.returncode}):\n{run.stderr[-2000:]}")
            return 1
        with open(log, encoding="utf-8") as f:
            arguments = f.read().splitlines()
        targets = []
        if "--target" in arguments:
            for argument in arguments[arguments.index("--target") + 1:]:
                if argument.startswith("-"):
                    break
                targets.append(argument)
        if not targets:
            targets = ["all"]
        made = set()
        for target in targets:
            made.update(ninja_lines(build, "-t", "inputs", target))
            query = ninja_lines(build, "-t", "query", target)
            if "  input: phony" in query:  # a target's name: the files it stands for
                at = query.index("  input: phony") + 1
                while at < len(query) and query[at].startswith("    "):
                    made.add(query[at].strip())
                    at += 1
        for path in made:
            path = path if os.path.isabs(path) else os.path.join(build, path)
            if os.path.commonpath([path, build]) == build and not os.path.exists(path):
                os.makedirs(os.path.dirname(path), exist_ok=True)
                open(path, "wb").close()
        prefix = os.path.join(work, "prefix")
        install = subprocess.run([CMAKE, "--install", build, "--prefix", prefix], capture_output=True, text=True)
        if install.returncode != 0:
            print(f"after run.sh built {' '.join(targets)}, cmake --install failed (status {install.returncode}):")
            print(install.stdout[-2000:] + install.stderr[-2000:])
            return 1
        for name in ("bin/qzsh", "include/qzbase.h", "lib/pkgconfig/qzbase0.pc"):
            if not os.path.exists(os.path.join(prefix, name)):
                print(f"cmake --install left out {name}:\n{install.stdout[-2000:]}")
                return 1
        print(f"run.sh builds {' '.join(targets)}; the install holds bin/qzsh")
        return 0


if __name__ == "__main__":
    sys.exit(main())
