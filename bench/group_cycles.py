"""llvm-mca's cycles per group for the kernels' hot bodies, scalar beside
vector, on cores no one here may have.

bench/group_bodies.cpp holds one group of each body as a function of its
own; this builds it to assembly once per lane set (GCC at -O2, as the module
is built), hands each function's instructions to llvm-mca for each core and
prints a Markdown table of the cycles per iteration in the steady state:
per group for the vector lane sets (their lanes in the table; per pixel
beside), per pixel for the scalar reference, whose one pixel function
serves every blend body.  A function is traced whole, its branches not
taken: the bodies are branch-free, except NEON's store of some lanes (a
branch per lane) and the scalar blend (its rounding's branches), which
are counted with every arm.

Needs llvm-mca-21 and, for NEON, the aarch64 cross compiler:
  PY314_PACKAGES="llvm-21 g++-aarch64-linux-gnu" ../shared/py314/run \\
      python3 bench/group_cycles.py [--x86-only]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
SOURCE = os.path.join(ROOT, "bench", "group_bodies.cpp")
INCLUDE = os.path.join(ROOT, "tessmora_core", "compositing")
MCA = "llvm-mca-21"

# LLVM 21's znver5 model gives znver4's figures for every body here.
X86_CORES = ["znver3", "znver4", "skylake", "alderlake", "sapphirerapids", "icelake-server"]
AVX512_CORES = {"znver4", "sapphirerapids", "icelake-server"}
NEON_CORES = ["neoverse-n1", "neoverse-v1", "neoverse-v2"]

# (label, function, lane set -> lanes per group of that function)
BODIES = [
    ("blit: division", "blit_division", "blit"),
    ("blit: masked division", "blit_masked_division", "blit"),
    ("blit: lerp over opaque", "blit_over_opaque", "blit"),
    ("blit: sorted group over opaque", "blit_sorted_over_opaque", "blit"),
    ("blit: run group over opaque", "blit_run_over_opaque", "blit"),
    ("blend: float filter", "blend_float_filter", "blend"),
    ("blend: float filter over opaque", "blend_float_filter_over_opaque", "blend"),
    ("blend: double body", "blend_double_body", "blend"),
    ("store: whole group", "store_whole", "blit"),
    ("store: some lanes", "store_some_lanes", "blit"),
]
# (label, function, extra flags on x86-64).  Baseline x86-64 code reaches
# the fma instruction through a call, after a test of the CPU, and keeps the
# integer fma for CPUs without it; a trace of every arm would count both.
# Built for FMA, the blend's pixel is what every CPU with the instruction
# runs, less the calls.
SCALAR_BODIES = [
    ("blit: division", "scalar_blit_pixel", ()),
    ("blend: float filter", "scalar_blend_pixel", ("-mfma",)),
]
# lane set -> (compiler, lanes of the blit's group, of the blend's)
X86_SETS = {"avx2": (8, 8), "avx2_lane_stores": (8, 8), "avx512": (16, 16)}
NEON_SETS = {"neon": (4, 8)}


def assembly(compiler, lanes, directory, flags=()):
    out = os.path.join(directory, f"{lanes}{''.join(flags)}.s")
    subprocess.run([compiler, "-std=c++20", "-O2", "-ffp-contract=off", "-S", *flags,
                    f"-DGROUP_LANES={lanes}", "-I", INCLUDE, SOURCE, "-o", out],
                   check=True)
    with open(out) as f:
        return f.read()


def function_body(text, name):
    """The instructions of function `name`, labels and directives left out."""
    lines = text.splitlines()
    start = lines.index(f"{name}:")
    body = []
    for line in lines[start + 1:]:
        stripped = line.strip()
        if stripped.startswith(".cfi_endproc") or stripped.startswith(".size"):
            break
        if not stripped or stripped.startswith(".") or stripped.endswith(":") or stripped.startswith("#"):
            continue
        body.append(stripped)
    return "\n".join(body) + "\n"


def cycles(body, core, triple):
    iterations = 200
    command = [MCA, f"-mcpu={core}", f"-iterations={iterations}"]
    if triple:
        command.append(f"-mtriple={triple}")
    result = subprocess.run(command, input=body, capture_output=True, text=True)
    match = re.search(r"Total Cycles:\s+(\d+)", result.stdout)
    if result.returncode != 0 or not match:
        return None
    return int(match.group(1)) / iterations


def table(title, sets, cores, compiler, triple, directory, scalar_compiler, x86):
    print(f"### {title}\n")
    print("cycles per group of the lane set's lanes (per pixel); scalar: per pixel\n")
    print("| body | lane set | " + " | ".join(cores) + " |")
    print("|---|---|" + "---|" * len(cores))
    texts = {name: assembly(compiler, name, directory) for name in sets}
    for label, function, kind in BODIES:
        for name, (blit_lanes, blend_lanes) in sets.items():
            lanes = blit_lanes if kind == "blit" else blend_lanes
            body = function_body(texts[name], function)
            row = []
            for core in cores:
                if name == "avx512" and core not in AVX512_CORES:
                    row.append("–")
                    continue
                c = cycles(body, core, triple)
                row.append("–" if c is None else f"{c:.1f} ({c / lanes:.2f})")
            print(f"| {label} | {name} ({lanes}) | " + " | ".join(row) + " |")
        for scalar_label, scalar_function, x86_flags in SCALAR_BODIES:
            if scalar_label == label:
                scalar = assembly(scalar_compiler, "scalar", directory,
                                  x86_flags if x86 else ())
                body = function_body(scalar, scalar_function)
                row = [cycles(body, core, triple) for core in cores]
                print(f"| {label} | scalar (1) | "
                      + " | ".join("–" if c is None else f"{c:.1f}" for c in row) + " |")
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--x86-only", action="store_true", help="leave NEON out")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        version = subprocess.run(["g++", "-dumpfullversion"], capture_output=True,
                                 text=True).stdout.strip()
        print(f"llvm-mca {MCA.rsplit('-', 1)[1]}, GCC {version} at -O2\n")
        table("x86-64", X86_SETS, X86_CORES, "g++", None, directory, "g++", True)
        if not args.x86_only:
            table("aarch64", NEON_SETS, NEON_CORES, "aarch64-linux-gnu-g++", "aarch64",
                  directory, "aarch64-linux-gnu-g++", False)


if __name__ == "__main__":
    sys.exit(main())
