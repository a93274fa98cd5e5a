"""Every state that a disk may keep of a directory after a crash at any point of a run, built from
the run's own file calls as strace shows them.

The rules, which are what POSIX and the file systems promise and no more:
- a file holds what its last completed fsync or fdatasync made durable, plus any prefix of its
  later writes and cuts, the last of them perhaps only in part;
- a write lands in pieces of the granularity G (sectors or pages: the pieces end at multiples of
  G in the file), any prefix of them, and for a write of at most 8 pieces any subset;
- a write that grows the file lands its pieces only with its new length, and that length may
  land with none of them: zeros where they did not land;
- a cut lands whole, and may land before earlier writes that were not synced;
- a new name, also one linked from an unnamed file, is durable only after the directory's fsync;
  until then it may be there or not.

Only the calls on descriptors of the current directory's files are modelled: the dynamic loader,
the C library and libfaketime name absolute paths, and their descriptors are never followed.
"""

import itertools
import re

MAX_SUBSET_PIECES = 8

LINE = re.compile(r"^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+|\?)")
HEX = re.compile(r'^"((?:\\x[0-9a-f]{2})*)"$')
PROC_FD = "/proc/self/fd/"


class TraceError(Exception):
    """A trace that the model cannot follow: a call on a data file that it does not know."""


def split_arguments(text):
    """The top-level arguments of a call, as strace prints them."""
    parts, depth, current = [], 0, ""
    for char in text:
        if char in "([{":
            depth += 1
        elif char in ")]}":
            depth -= 1
        if char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += char
    if current.strip():
        parts.append(current.strip())
    return parts


def string_of(argument):
    """The bytes of a string argument printed with -xx; a cut-short one (...) is refused."""
    match = HEX.match(argument)
    if not match:
        raise TraceError(f"not a whole string: {argument[:60]}")
    return bytes.fromhex(match.group(1).replace("\\x", ""))


class Write:
    def __init__(self, offset, data):
        self.offset, self.data = offset, data


class Cut:
    def __init__(self, length):
        self.length = length


def applied(content, op):
    if isinstance(op, Cut):
        return content[:op.length] + bytes(max(0, op.length - len(content)))
    end = op.offset + len(op.data)
    grown = content + bytes(max(0, end - len(content)))
    return grown[:op.offset] + op.data + grown[end:]


def pieces(op, granularity):
    """(start, end) in the file of each piece of a write, cut at multiples of the granularity."""
    out, start, end = [], op.offset, op.offset + len(op.data)
    while start < end:
        stop = min(end, (start // granularity + 1) * granularity)
        out.append((start, stop))
        start = stop
    return out


def partial_writes(content, op, granularity):
    """What the file may hold when a write has landed in part: any prefix of its pieces, any
    subset of a few; a write that grows the file only with its new length, zeros where its pieces
    did not land."""
    parts = pieces(op, granularity)
    if len(parts) <= MAX_SUBSET_PIECES:
        choices = itertools.chain.from_iterable(
            itertools.combinations(parts, n) for n in range(len(parts) + 1))
    else:
        choices = (parts[:n] for n in range(len(parts) + 1))
    end = op.offset + len(op.data)
    grows = end > len(content)
    for chosen in choices:
        result = bytearray(content + bytes(max(0, end - len(content)) if grows else 0))
        for start, stop in chosen:
            result[start:stop] = op.data[start - op.offset:stop - op.offset]
        if grows or chosen:
            yield bytes(result)


def landing_orders(pending):
    """The orders in which a file's pending steps may reach the disk: as made, or with one cut
    ahead of writes made before it."""
    count = len(pending)
    orders = [list(range(count))]
    for i, op in enumerate(pending):
        if not isinstance(op, Cut):
            continue
        for k in range(i):
            if any(isinstance(pending[x], Write) for x in range(k, i)):
                orders.append([*range(k), i, *range(k, i), *range(i + 1, count)])
    return orders


def file_states(durable, pending, granularity):
    """Every content the disk may keep of one file."""
    states = {durable}
    for order in landing_orders(pending):
        content = durable
        for index in order:
            op = pending[index]
            if isinstance(op, Write):
                states.update(partial_writes(content, op, granularity))
            content = applied(content, op)
            states.add(content)
    return states


class Inode:
    def __init__(self, content):
        self.durable = content
        self.pending = []

    def current(self):
        content = self.durable
        for op in self.pending:
            content = applied(content, op)
        return content


class Directory:
    """The current directory as the run changes it: names, files, what is durable."""

    def __init__(self, files):
        self.names = {name: Inode(data) for name, data in files.items()}
        self.durable_names = set(self.names)
        self.descriptors = {}  # fd -> Inode, or "directory"

    def current(self):
        return {name: inode.current() for name, inode in self.names.items()}

    def call(self, name, arguments, result):
        """Follows one traced call; gives True when it changed what the disk may keep."""
        args = split_arguments(arguments)
        if name in ("openat", "open", "creat"):
            return self.open(name, args, result)
        fd = args[0] if args else ""
        tracked = fd.isdigit() and int(fd) in self.descriptors
        if name == "linkat":
            return self.link(args, result)
        if name == "close":
            if tracked and result == 0:
                del self.descriptors[int(fd)]
            return False
        if not tracked or result < 0:
            if name in ("rename", "renameat", "renameat2", "unlink", "unlinkat", "link",
                        "symlink", "symlinkat", "mkdir", "mkdirat", "truncate"):
                if result >= 0 and not any(arg.startswith('"\\x2f') for arg in args):
                    raise TraceError(f"{name} on a name of the directory is not modelled")
            return False
        target = self.descriptors[int(fd)]
        if name in ("fsync", "fdatasync"):
            if target == "directory":
                self.durable_names = set(self.names)
            else:
                target.durable = target.current()
                target.pending = []
            return True
        if target == "directory":
            if name in ("getdents64", "newfstatat", "fstat", "fcntl", "lseek", "statx"):
                return False
            raise TraceError(f"{name} on the directory is not modelled")
        if name == "pwrite64":
            data = string_of(args[1])[:result]
            target.pending.append(Write(int(args[3]), data))
            return True
        if name == "ftruncate":
            target.pending.append(Cut(int(args[1])))
            return True
        if name in ("pread64", "read", "newfstatat", "fstat", "statx", "fcntl", "flock",
                    "ioctl", "fadvise64"):
            return False
        raise TraceError(f"{name} on a data file is not modelled")

    def open(self, name, args, result):
        if name != "openat" or args[0] != "AT_FDCWD":
            # The program opens its files by name in the current directory, and nothing else
            # does: anything else opens by an absolute path.
            path = string_of(args[0] if name != "openat" else args[1]).decode("latin-1")
            if not path.startswith("/") and result >= 0:
                raise TraceError(f"{name} of {path} other than openat(AT_FDCWD) is not modelled")
            return False
        path, flags = string_of(args[1]).decode("latin-1"), args[2]
        if path.startswith("/") or result < 0:
            return False
        if "O_TMPFILE" in flags:
            self.descriptors[result] = Inode(b"")
            return False
        if path == ".":
            self.descriptors[result] = "directory"
            return False
        if "/" in path or "O_DIRECTORY" in flags:
            raise TraceError(f"a file outside the current directory: {path}")
        if path not in self.names:
            if "O_CREAT" not in flags:
                raise TraceError(f"{path} opened but never made")
            self.names[path] = Inode(b"")
            self.descriptors[result] = self.names[path]
            return True
        if "O_TRUNC" in flags:
            raise TraceError("O_TRUNC is not modelled")
        self.descriptors[result] = self.names[path]
        return False

    def link(self, args, result):
        if result < 0:
            return False
        old = string_of(args[1]).decode("latin-1")
        if old.startswith(PROC_FD):
            fd = int(old[len(PROC_FD):])
        elif old == "" and "AT_EMPTY_PATH" in args[4]:
            fd = int(args[0])
        else:
            raise TraceError(f"a link from {old} is not modelled")
        inode = self.descriptors.get(fd)
        if not isinstance(inode, Inode):
            raise TraceError("a link from a descriptor that is not a data file")
        if args[2] != "AT_FDCWD":
            raise TraceError("a link into another directory is not modelled")
        new = string_of(args[3]).decode("latin-1")
        if "/" in new or new in self.names:
            raise TraceError(f"a link to {new} is not modelled")
        self.names[new] = inode
        return True


def follow(trace_lines, files):
    """The run's points: before its first change and after each one, each as the files' durable
    content and pending steps, and the names that are durable. Also the files as the run left
    them, every step landed."""
    directory = Directory(files)
    points = []

    def snapshot():
        names = {name: (inode.durable, list(inode.pending))
                 for name, inode in directory.names.items()}
        points.append((names, set(directory.durable_names)))

    snapshot()
    for line in trace_lines:
        match = LINE.match(line)
        if not match:
            continue
        name, arguments, result = match.groups()
        if directory.call(name, arguments, -1 if result == "?" else int(result)):
            snapshot()
    return points, directory.current()


def point_states(point, granularity):
    """Every set of files that the disk may keep at a point that follow() gave: {name: bytes},
    one dict each."""
    names, durable_names = point
    per_name = []
    for name, (durable, pending) in sorted(names.items()):
        options = [(name, content)
                   for content in sorted(file_states(durable, pending, granularity))]
        if name not in durable_names:
            options.append((name, None))
        per_name.append(options)
    return [{name: content for name, content in combination if content is not None}
            for combination in itertools.product(*per_name)]
