#!/usr/bin/env python3
# CPU time (user + system) of two codec_bench builds on the 18 Calgary files concatenated,
# interleaved run by run so that both see the same machine: the way to compare a change
# with the commit before it on a busy machine, where wall time varies more than the change.
#
#   bench/codec/compare.py OLD_CODEC_BENCH NEW_CODEC_BENCH [runs, default 15]
#
# The corpus is PEMRIX_CORPUS_DIR, or ../shared/corpus beside the checkout. Prints whether
# both builds write the same "-lh1-" bytes and the medians of compression and decompression.
import glob
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 15
here = os.path.dirname(os.path.abspath(__file__))
corpus = os.environ.get("PEMRIX_CORPUS_DIR", os.path.join(here, "..", "..", "..", "shared", "corpus"))
files = sorted(glob.glob(os.path.join(corpus, "calgary", "*")))
if not files:
    sys.exit(f"no Calgary files under {corpus}")

work = tempfile.mkdtemp(prefix="codec-compare-")
source = os.path.join(work, "calgary.cat")
with open(source, "wb") as out:
    for path in files:
        with open(path, "rb") as f:
            out.write(f.read())
size = os.path.getsize(source)


def cpu_seconds(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


packed = {}
for tag, program in (("old", old), ("new", new)):
    packed[tag] = os.path.join(work, tag + ".lh1")
    subprocess.run([program, "freeze", source, packed[tag]], stderr=subprocess.DEVNULL, check=True)
with open(packed["old"], "rb") as a, open(packed["new"], "rb") as b:
    same = a.read() == b.read()

times = {"freeze old": [], "freeze new": [], "melt old": [], "melt new": []}
scratch = os.path.join(work, "scratch.lh1")
for _ in range(runs):
    for tag, program in (("old", old), ("new", new)):
        times["freeze " + tag].append(cpu_seconds([program, "freeze", source, scratch]))
    for tag, program in (("old", old), ("new", new)):
        times["melt " + tag].append(cpu_seconds([program, "melt", packed[tag], str(size)]))

print(f"calgary.cat: {size} bytes, -lh1- {os.path.getsize(packed['new'])} bytes, the same bytes from both: {same}")
print(f"CPU seconds, medians of {runs} interleaved runs")
for name, values in times.items():
    median = statistics.median(values)
    print(f"{name:10} {median:.4f} s {size / median / 1e6:6.1f} MB/s  (fastest {min(values):.4f} s)")
shutil.rmtree(work)
