# What the full-disk tests share: a program run through qzsh from a folder of its own (a full disk
# has no room for it), a btrfs or XFS image made and mounted, and the checks that a table file holds
# exactly the records its header counts and a memo file ends at its next free block.
import ctypes
import os
import shutil
import subprocess


def run_program(qzsh, cwd, program, program_dir=None, env=None, preexec_fn=None):
    path = os.path.join(program_dir or cwd, "p.prg")
    with open(path, "w") as f:
        f.write(program)
    return subprocess.run([qzsh, path], cwd=cwd, env=dict(os.environ, **(env or {})), stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, preexec_fn=preexec_fn)


def mount_new_btrfs(image, size, mount, *mkfs_options):
    """Makes a sparse btrfs image of size bytes and mounts it on mount. Returns None, or why no
    image can be made and mounted here (the caller skips)."""
    if shutil.which("mkfs.btrfs") is None:
        return "no mkfs.btrfs (scripts/install-deps.sh installs btrfs-progs)"
    with open(image, "wb") as f:
        f.truncate(size)  # sparse: takes on the disk only what is written
    made = subprocess.run(["mkfs.btrfs", "-q", *mkfs_options, image], capture_output=True)
    if made.returncode != 0 or subprocess.run(["mount", "-o", "loop", image, mount]).returncode != 0:
        return "no btrfs image can be made and mounted here"
    return None


def mount_new_xfs(image, size, mount):
    """Makes a sparse XFS image of size bytes (300 MiB at least) that can share blocks between files
    (cp --reflink) and mounts it on mount. Returns None, or why no image can be made and mounted
    here (the caller skips)."""
    if shutil.which("mkfs.xfs") is None:
        return "no mkfs.xfs (scripts/install-deps.sh installs xfsprogs)"
    with open(image, "wb") as f:
        f.truncate(size)
    made = subprocess.run(["mkfs.xfs", "-q", "-m", "reflink=1", image], capture_output=True)
    if made.returncode != 0 or subprocess.run(["mount", "-o", "loop", image, mount]).returncode != 0:
        return "no XFS image can be made and mounted here"
    return None


_libc = ctypes.CDLL(None, use_errno=True)


def sync_fs(path):
    """Writes back the file system that holds path (what a full copy-on-write disk frees only then)."""
    fd = os.open(path, os.O_RDONLY)
    try:
        _libc.syncfs(fd)
    finally:
        os.close(fd)


def write_until_full(fd, mount):
    """Writes zeros to fd (at its position) in ever smaller pieces until the file system on mount
    gives no more, a sync after each size freeing what it can."""
    for size in (1 << 20, 64 << 10, 4096, 512, 1):
        for _ in range(3):
            wrote = False
            while True:
                try:
                    if os.write(fd, b"\0" * size) == 0:
                        break
                    wrote = True
                except OSError:
                    break
            try:
                os.fsync(fd)
            except OSError:
                pass
            sync_fs(mount)
            if not wrote:
                break


def numbered_table(records):
    """A program that makes the table the full-disk tests use: t (id I, name C(30), note M) with a
    tag on name, each record's fields a function of its number."""
    return """CREATE TABLE t (id I, name C(30), note M)
INDEX ON name TAG name
FOR i = 1 TO %d
  APPEND BLANK
  REPLACE id WITH i
  REPLACE name WITH "name" + PADL(ALLTRIM(STR(i)), 5, "0")
  REPLACE note WITH REPLICATE(CHR(65 + i %% 26), 50 + i %% 300)
ENDFOR
USE
""" % records


def table_header(dbf):
    """(record count, header length, record length)."""
    with open(dbf, "rb") as f:
        raw = f.read(12)
    return int.from_bytes(raw[4:8], "little"), int.from_bytes(raw[8:10], "little"), int.from_bytes(raw[10:12], "little")


def table_exact(dbf, eof_mark=False):
    """(the header's count, what is wrong with the file's length or None). With eof_mark, one byte
    more is the end-of-file mark a closing writer may leave."""
    count, hlen, rlen = table_header(dbf)
    size = os.path.getsize(dbf)
    if size == hlen + count * rlen or (eof_mark and size == hlen + count * rlen + 1):
        return count, None
    return count, f"the table file is {size} bytes for {count} records of {rlen} behind {hlen}"


def memo_exact(fpt):
    """What is wrong with the memo file's length, or None."""
    with open(fpt, "rb") as f:
        head = f.read(8)
    end = int.from_bytes(head[0:4], "big") * int.from_bytes(head[6:8], "big")
    size = os.path.getsize(fpt)
    return None if size == end else f"the memo file is {size} bytes, its next free block at {end}"
