"""Prints the kernel benchmark's JSON results as two tables: megapixels per
second (median of the repetitions) for each variant and the streaming
limit, with each variant's share of that limit; and thread scaling, with
the blit's streaming pass (blit_stream) beside the kernels.

Run: python bench/kernels_table.py RESULTS.json
"""

import collections
import json
import sys


def main(path):
    with open(path) as f:
        report = json.load(f)
    rates = collections.OrderedDict()
    scaling = collections.OrderedDict()
    variants = []
    for entry in report["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        parts = entry["run_name"].split("/")
        if parts[0] == "threads":
            scaling.setdefault(parts[1], {})[int(parts[3])] = (
                entry["items_per_second"] / 1e6)
            continue
        job, side, temperature, variant = parts[:4]
        rates.setdefault((job, side, temperature), {})[variant] = (
            entry["items_per_second"] / 1e6)
        if variant != "streaming_limit" and variant not in variants:
            variants.append(variant)
    # The benchmark may interleave its repetitions at random; print in a
    # fixed order: jobs and sizes as registered, variants best first.
    job_order = ["blit", "masked_blit", "blend"]
    size_order = ["256", "1024", "4096"]
    rates = dict(sorted(rates.items(), key=lambda item: (
        job_order.index(item[0][0]) if item[0][0] in job_order else 99,
        size_order.index(item[0][1]) if item[0][1] in size_order else 99)))
    preferred = ["avx512", "avx2_lane_stores", "avx2", "neon", "scalar"]
    variants.sort(key=lambda v: preferred.index(v) if v in preferred else -1)
    width = {v: max(8, len(v) + 1) for v in variants}
    header = f"{'job':<12} {'size':<11}" + "".join(f" {v:>{width[v]}}" for v in variants)
    header += f" {'stream':>8}" + "".join(f" {'%' + v:>{width[v]}}" for v in variants)
    print("Mpx/s, median; %VARIANT is the share of the streaming limit")
    print(header)
    print("-" * len(header))
    for (job, side, temperature), row in rates.items():
        limit = row.get("streaming_limit", float("nan"))
        line = f"{job:<12} {side + '² ' + temperature:<11}"
        line += "".join(f" {row.get(v, float('nan')):>{width[v]}.0f}" for v in variants)
        line += f" {limit:>8.0f}"
        line += "".join(f" {100 * row.get(v, float('nan')) / limit:>{width[v] - 1}.0f}%"
                        for v in variants)
        print(line)
    if scaling:
        print()
        print("Threads on 64 disjoint 4096 x 64 tiles of a 4096² frame, fastest variant")
        print(f"{'job':<12} {'threads':>7} {'Mpx/s':>8} {'speed-up':>9}")
        order = ["blit", "blend", "blit_stream"]
        for job, row in sorted(scaling.items(), key=lambda item: order.index(item[0])
                               if item[0] in order else 99):
            single = row.get(1, float("nan"))
            for threads, rate in sorted(row.items()):
                print(f"{job:<12} {threads:>7} {rate:>8.0f} {rate / single:>9.2f}")


if __name__ == "__main__":
    main(sys.argv[1])
