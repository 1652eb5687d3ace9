# on_mount.py KIND SCRIPT ARGS...: runs a test script with its temporary folders on a file system of
# its own, mounted for it: KIND is btrfs (a loop-mounted image, where every overwrite of a block
# takes a new one, so a table, memo or index file held exclusively takes every change through its
# descriptor rather than its mapping: the kill and refusal tests run over that route as they run
# over the mapping's elsewhere) or tmpfs (where the mapping takes the stores, as on ext4, with no
# disk under the pages). Skipped (77) where none can be made and mounted.
import os
import shutil
import subprocess
import sys
import tempfile

from file_checks import mount_new_btrfs


def mount_tmpfs(mount):
    made = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2g", "tmpfs", mount], capture_output=True)
    return None if made.returncode == 0 else "no tmpfs can be mounted here"


def main():
    kind = sys.argv[1]
    root = tempfile.mkdtemp()
    try:
        mount = os.path.join(root, "mnt")
        os.makedirs(mount)
        why = mount_new_btrfs(os.path.join(root, "btrfs.img"), 1 << 30, mount) if kind == "btrfs" else mount_tmpfs(mount)
        if why is not None:
            print(f"skipped: {why}")
            return 77
        try:
            mounted = subprocess.run(["stat", "-f", "-c", "%T", mount], capture_output=True, text=True).stdout.strip()
            if mounted != kind:
                print(f"FAIL the file system mounted as {mounted!r}, not {kind}")
                return 1
            tmp = os.path.join(mount, "tmp")
            os.makedirs(tmp)
            return subprocess.run([sys.executable] + sys.argv[2:], env=dict(os.environ, TMPDIR=tmp)).returncode
        finally:
            subprocess.run(["umount", mount])
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    sys.exit(main())
