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

from file_checks import mount_new_btrfs


def main():
    root = tempfile.mkdtemp()
    try:
        image = os.path.join(root, "btrfs.img")
        mount = os.path.join(root, "mnt")
        os.makedirs(mount)
        why = mount_new_btrfs(image, 1 << 30, mount)
        if why is not None:
            print(f"skipped: {why}")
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
