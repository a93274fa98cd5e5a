#!/usr/bin/env bash
# A new user on a bare Debian: a minimal system (mmdebstrap --variant=minbase) from the same
# archive as this machine's apt sources, with a clone of this checkout in /root/vornik, in which
# exactly what the README tells a Debian user to run is run, as root, and nothing more: its apt
# line, then its two commands. Only what a real machine has is mounted in: /proc, /sys, /dev with
# /dev/pts, and a /dev/shm of its own (mode 1777). Everything is unmounted and removed at the end,
# also when a step fails.
#
#   tests/newcomer/bare_debian.sh [--suite SUITE] [-- COMMAND...]
#
# SUITE defaults to trixie. With a COMMAND, that runs in the system's clone instead of the
# README's lines (for instance .ci/run, to see CI pass on a bare system).
# Needs: root, mmdebstrap, git, python3.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
checkout=$(dirname "$(dirname "$here")")
suite=trixie
command=()
while (($#)); do
  case $1 in
    --suite) suite=$2; shift 2 ;;
    --) shift; command=("$@"); break ;;
    *) echo "usage: $0 [--suite SUITE] [-- COMMAND...]" >&2; exit 2 ;;
  esac
done
[[ $(id -u) == 0 ]] || { echo "$0: needs root (mmdebstrap, chroot, mounts)" >&2; exit 1; }

# The archive that this machine's apt takes Debian from: deb822 sources first, then one-line
# ones; the security archive is not the one.
mirror=$(python3 - << 'PY'
import glob, re
found = []
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for block in re.split(r"\n\s*\n", open(path).read()):
        fields = dict(re.findall(r"^([A-Za-z-]+):\s*(.*)$", block, re.M))
        if "security" not in fields.get("Suites", "") and "Enabled" not in fields:
            found += [u for u in fields.get("URIs", "").split() if "/debian" in u]
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        words = re.sub(r"\[[^]]*\]", "", line).split()
        if len(words) >= 3 and words[0] == "deb" and "security" not in words[2]:
            found += [words[1]] if "/debian" in words[1] else []
print(next((u for u in found if "security" not in u), "http://deb.debian.org/debian"))
PY
)

root=$(mktemp -d /var/tmp/vornik-bare-"$suite".XXXXXX)
mounted=()
clean_up() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2> /dev/null || umount -l "${mounted[i]}" || true
  done
  # A mount that the commands inside left behind (a test's loop image) must not take the host's
  # files with it.
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    findmnt -rn -o TARGET | grep "^$root/" | sort -r | xargs -r -n1 umount -l || true
  fi
  rm -rf --one-file-system "$root"
}
trap clean_up EXIT
mount_in() { # mount_in TARGET MOUNT-ARGUMENTS...
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

started=$SECONDS
echo "-- a minimal $suite from $mirror"
mmdebstrap --quiet --variant=minbase "$suite" "$root" "$mirror"
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone --quiet --no-hardlinks "$checkout" "$root/root/vornik"
mount_in /proc -t proc proc
mount_in /sys --bind /sys
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs -o mode=1777 tmpfs
echo "-- the system took $((SECONDS - started)) s"

if ((${#command[@]} == 0)); then
  # The README's lines for a Debian user: the block after "On Debian, as root:", then the first
  # shell block, each line without its comment.
  script=$(python3 - "$checkout/README.md" << 'PY'
import re, sys
text = open(sys.argv[1]).read()
blocks = re.findall(r"```sh\n(.*?)```", text, re.S)
apt = re.search(r"On Debian, as root:\s*```sh\n(.*?)```", text, re.S)
if not blocks or not apt:
    sys.exit("README: no shell block, or no block after 'On Debian, as root:'")
def lines(block):
    joined = block.replace("\\\n", " ")
    return [re.sub(r"\s+#.*$", "", l).strip() for l in joined.splitlines() if l.strip()]
print("\n".join(lines(apt.group(1)) + lines(blocks[0])))
PY
  )
  echo "-- the README's lines:"
  printf '   %s\n' "$script"
  command=(bash -euxc "$script")
fi
env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  chroot "$root" /bin/sh -c 'cd /root/vornik && exec "$@"' sh \
  "${command[@]}" < /dev/null
echo "-- passed in $suite, in $((SECONDS - started)) s in all"
