#!/bin/sh
# What a save while running costs the opens: a full cache (409,600 empty files on a
# private tmpfs, each scanned and recorded), then 8 openers opening them again (spared)
# for 24 s while the host saves twice (rtscache-onaccess ctl SAVE); prints the slowest
# open during the saves and outside them. Needs root (fanotify, mount) and about 1.5 GB.
#   scripts/onaccess-save-cost.sh [build/linux/bin/rtscache-onaccess]
set -eu
program=${1:-build/linux/bin/rtscache-onaccess}
here=$(mktemp -d /tmp/rtscache-save-cost-XXXXXX)
mkdir "$here/mnt"
mount -t tmpfs -o size=2g,nr_inodes=2000000 rtscache-save-cost "$here/mnt"
host=""
cleanup() {
  [ -n "$host" ] && kill "$host" 2>/dev/null && wait "$host" 2>/dev/null || true
  umount -l "$here/mnt" || true
  rm -rf "$here"
}
trap cleanup EXIT
python3 - "$here/mnt" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(800):
    os.mkdir(os.path.join(root, 'd%03d' % d))
    for f in range(512):
        open(os.path.join(root, 'd%03d' % d, 'f%03d' % f), 'w').close()
PY
find "$here/mnt" -type f > "$here/list.txt"
sleep 1  # the files' change times lie before every scan's clock reading
"$program" --no-progress --save-minutes 0 --work "$here/work" --ready-file "$here/ready" "$here/mnt" > "$here/out.txt" 2>&1 &
host=$!
while [ ! -f "$here/ready" ]; do sleep 0.05; done
xargs -P 8 -n 2000 cat < "$here/list.txt" > /dev/null
"$program" ctl --work "$here/work" SAVE
cat > "$here/opener.py" <<'PY'
import os, sys, time
listing, k, n, seconds, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
files = [l.rstrip('\n') for i, l in enumerate(open(listing)) if i % n == k]
end = time.time() + seconds
slow = []
while time.time() < end:
    for f in files:
        t0 = time.time(); p0 = time.perf_counter()
        os.close(os.open(f, os.O_RDONLY))
        d = time.perf_counter() - p0
        if d > 0.001: slow.append((t0, d))
        if time.time() >= end: break
with open(out, 'w') as o:
    for t, d in slow: o.write('%.6f %.6f\n' % (t, d))
PY
openers=""
for k in 0 1 2 3 4 5 6 7; do
  python3 "$here/opener.py" "$here/list.txt" $k 8 24 "$here/op$k.txt" &
  openers="$openers $!"
done
sleep 8
s1=$(date +%s.%N); "$program" ctl --work "$here/work" SAVE > /dev/null; e1=$(date +%s.%N)
sleep 6
s2=$(date +%s.%N); "$program" ctl --work "$here/work" SAVE > /dev/null; e2=$(date +%s.%N)
wait $openers
python3 - "$here" "$s1" "$e1" "$s2" "$e2" <<'PY'
import glob, sys
here, s1, e1, s2, e2 = sys.argv[1], *map(float, sys.argv[2:])
inside, outside = [0.0], [0.0]
for name in glob.glob(here + '/op*.txt'):
    for line in open(name):
        t, d = map(float, line.split())
        (inside if s1 <= t <= e1 or s2 <= t <= e2 else outside).append(d)
print('saves took %.3f s and %.3f s' % (e1 - s1, e2 - s2))
print('slowest open during the saves %.1f ms, outside them %.1f ms' % (max(inside) * 1000, max(outside) * 1000))
PY
