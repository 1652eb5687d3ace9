# on_btrfs.py SCRIPT ARGS...: runs a test script with its temporary folders on a loop-mounted btrfs
# image of its own. There every overwrite of a block takes a new one, so a table, memo or index
# file held exclusively takes every change through its descriptor rather than its mapping; the kill
# and refusal tests run over that route as they run over the mapping's elsewhere. Skipped (77)
# where no image can be made and mounted.
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    if shutil.which("mkfs.btrfs") is None:
        print("skipped: no mkfs.btrfs (scripts/install-deps.sh installs btrfs-progs)")
        return 77
    root = tempfile.mkdtemp()
    try:
        image = os.path.join(root, "btrfs.img")
        mount = os.path.join(root, "mnt")
        os.makedirs(mount)
        with open(image, "wb") as f:
            f.truncate(1 << 30)  # sparse: takes on the disk only what the tests write
        made = subprocess.run(["mkfs.btrfs", "-q", image], capture_output=True)
        if made.returncode != 0 or subprocess.run(["mount", "-o", "loop", image, mount]).returncode != 0:
            print("skipped: no btrfs image can be made and mounted here")
            return 77
        try:
            kind = subprocess.run(["stat", "-f", "-c", "%T", mount], capture_output=True, text=True).stdout.strip()
            if kind != "btrfs":
                print(f"FAIL the image mounted as {kind!r}, not btrfs")
                return 1
            tmp = os.path.join(mount, "tmp")
            os.makedirs(tmp)
            return subprocess.run([sys.executable] + sys.argv[1:], env=dict(os.environ, TMPDIR=tmp)).returncode
        finally:
            subprocess.run(["umount", mount])
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    sys.exit(main())
