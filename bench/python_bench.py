"""Strokes per second of the Python module beside vantrel-tool batch.

    /usr/bin/python3 bench/python_bench.py [--build build-bench] [--repeats 3]

Builds vantrel-tool, tool_batch_data and the module in a Release build
folder, writes a seeded 10,000-word dictionary with 10,000 and 20,000
synthetic pen strokes, then measures, in turn and `--repeats` times:

  1. vantrel-tool batch -j ALL on the 10,000 strokes, and Decoder.decode_many
     with threads=0 (all cores) on the same strokes as numpy arrays;
  2. vantrel.dask.decode_bag on the 20,000 strokes, on a local cluster of one
     worker process and of two (one thread each), `--cluster-repeats` times.

Medians are printed, with the ratios the package is held to (decode_many at
least 0.9 of batch; two workers at least 1.6 times one).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def build(folder):
    subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DVANTREL_BENCH=ON",
                    "-DVANTREL_PYTHON=ON", "-DVANTREL_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "-j", "6", "--target", "vantrel-tool", "tool_batch_data",
                    "_vantrel"], check=True, stdout=subprocess.DEVNULL)


def seconds(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def load_strokes(path):
    import numpy as np
    return [np.array(json.loads(line)["points"], dtype=float) for line in open(path)]


def cluster_rate(workers, dictionary, strokes_file, count, partitions):
    import distributed
    import vantrel.dask
    with distributed.LocalCluster(n_workers=workers, processes=True, threads_per_worker=1, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0") as cluster, \
            distributed.Client(cluster):
        bag = vantrel.dask.decode_bag(str(dictionary), str(strokes_file), partitions=partitions)
        # Each worker reads the dictionary and builds its decoder on its first task.
        return count / seconds(bag.compute)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build-bench"))
    parser.add_argument("--words", type=int, default=10000)
    parser.add_argument("--strokes", type=int, default=10000)
    parser.add_argument("--dask-strokes", type=int, default=20000)
    parser.add_argument("--partitions", type=int, default=16, help="of the Dask input file")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--cluster-repeats", type=int, default=1)
    parser.add_argument("--skip-batch", action="store_true", help="measure the cluster only")
    parser.add_argument("--skip-cluster", action="store_true", help="measure decode_many and batch only")
    args = parser.parse_args()

    folder = Path(args.build).resolve()
    build(folder)
    sys.path.insert(0, str(folder / "python"))
    import vantrel

    scratch = tempfile.TemporaryDirectory()
    data = Path(scratch.name)
    dictionary, strokes_file, dask_file = data / "dict.txt", data / "strokes.jsonl", data / "dask.jsonl"
    make = folder / "bench" / "tool_batch_data"
    subprocess.run([make, "--words", str(args.words), "--strokes", str(args.strokes), "--seed", "1",
                    "--dictionary-out", dictionary, "--strokes-out", strokes_file], check=True)
    subprocess.run([make, "--dictionary-in", dictionary, "--strokes", str(args.dask_strokes), "--seed", "2",
                    "--strokes-out", dask_file], check=True)
    cores = len(os.sched_getaffinity(0))
    tool = folder / "vantrel-tool"

    def batch(path):
        with open(os.devnull, "w") as out:
            subprocess.run([tool, "batch", "-j", str(cores), dictionary, path], stdout=out, check=True)

    one = data / "one.jsonl"
    one.write_text(strokes_file.read_text().split("\n", 1)[0] + "\n")
    strokes = load_strokes(strokes_file)
    decoder = vantrel.Decoder(vantrel.Dictionary.from_file(dictionary))

    rows = {"batch": [], "batch setup": [], "decode_many": [], "decoder built": []}
    for _ in range(0 if args.skip_batch else args.repeats):
        rows["batch setup"].append(seconds(lambda: batch(one)))
        rows["batch"].append(seconds(lambda: batch(strokes_file)))
        rows["decoder built"].append(seconds(lambda: vantrel.Decoder(vantrel.Dictionary.from_file(dictionary))))
        rows["decode_many"].append(seconds(lambda: decoder.decode_many(strokes, threads=0)))
    if not args.skip_batch:
        median = {k: statistics.median(v) for k, v in rows.items()}
        n = len(strokes)
        batch_rate = n / median["batch"]
        batch_after_setup = n / (median["batch"] - median["batch setup"])
        many_rate = n / median["decode_many"]
        many_with_setup = n / (median["decode_many"] + median["decoder built"])

        print(f"{args.words} words, {n} pen strokes (resample 48), {cores} cores, "
              f"load average {os.getloadavg()[0]:.1f} after the runs; medians of {args.repeats}")
        print(f"| run | seconds | strokes/s | strokes/s after setup |")
        print(f"|---|---:|---:|---:|")
        print(f"| vantrel-tool batch -j {cores} | {median['batch']:.2f} | {batch_rate:.0f} | {batch_after_setup:.0f} |")
        print(f"| decode_many(threads=0) | {median['decode_many'] + median['decoder built']:.2f} | "
              f"{many_with_setup:.0f} | {many_rate:.0f} |")
        print(f"decode_many / batch: {many_with_setup / batch_rate:.2f} with setup, "
              f"{many_rate / batch_after_setup:.2f} after setup (target >= 0.9)")

    if args.skip_cluster:
        return
    cluster = {1: [], 2: []}
    load = os.getloadavg()[0]
    for _ in range(args.cluster_repeats):
        for workers in (1, 2):
            cluster[workers].append(cluster_rate(workers, dictionary, dask_file, args.dask_strokes, args.partitions))
    med = {w: statistics.median(runs) for w, runs in cluster.items()}
    print(f"\nvantrel.dask.decode_bag, {args.dask_strokes} strokes in {args.partitions} partitions, one "
          f"thread per worker process, decoders built in the run; load average {load:.1f} at the start; "
          f"median of {args.cluster_repeats}")
    print("| workers | seconds | strokes/s |")
    print("|---:|---:|---:|")
    for w, rate in med.items():
        print(f"| {w} | {args.dask_strokes / rate:.1f} | {rate:.0f} |")
    print(f"two workers / one: {med[2] / med[1]:.2f} (target >= 1.6)")


if __name__ == "__main__":
    main()
