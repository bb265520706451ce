#!/usr/bin/env bash
# Instructions executed per pixel by each kernel job on aarch64, counted
# under qemu-aarch64 (emulated time means nothing; the instruction count
# does).  bench/kernel_job runs the job RUNS times on a SIDE x SIDE frame
# of bench/workload.h's content; bench/qemu_exec_count.py sums the
# instructions executed inside tessmora::compositing (the row walk and the
# row functions; the job calls a variant directly, with no bounds check, and
# the program's own set-up and restores are not counted) and this divides
# by the pixels composited.
#
#   bench/aarch64_instructions.sh [VARIANT...]
#
# Variants default to all the emulated CPU runs, scalar last; the last
# column is scalar's count over the variant's.  SIDE defaults to 256 and
# RUNS to 2.  Needs the packages of tools/aarch64/env.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tools/env.sh"
source "$project_root/tools/aarch64/env.sh"
cd "$project_root"
require_aarch64_tools

side=${SIDE:-256}
runs=${RUNS:-2}
build=$aarch64_root/instructions
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$aarch64_toolchain" \
    -DTESSMORA_BUILD_MODULE=OFF -DTESSMORA_BUILD_KERNEL_JOB=ON >/dev/null
cmake --build "$build" --target kernel_job >/dev/null
job_program=("${aarch64_emulator[@]}" "$build/kernel_job")

variants=("$@")
if (( ! ${#variants[@]} )); then
    mapfile -t variants < <("${job_program[@]}" --variants)
fi

# Mangled names of everything in namespace tessmora::compositing.
kernel_functions='N8tessmora11compositing'
count() {
    "${aarch64_emulator[@]}" -d in_asm,exec,nochain "$build/kernel_job" \
        "$1" "$2" "$side" "$runs" 2>&1 >/dev/null |
        "$python" -P bench/qemu_exec_count.py "$kernel_functions"
}

echo "instructions per pixel on aarch64 (qemu-aarch64), ${side}x${side}, $runs runs"
printf '%-12s %-8s %10s %10s\n' job variant per_pixel scalar/it
for job in blit masked_blit blend; do
    scalar=$(count "$job" scalar)
    for variant in "${variants[@]}"; do
        instructions=$scalar
        [[ $variant == scalar ]] || instructions=$(count "$job" "$variant")
        "$python" -c 'import sys
job, variant, n, scalar, pixels = sys.argv[1:3] + [int(a) for a in sys.argv[3:]]
print(f"{job:<12} {variant:<8} {n / pixels:10.2f} {scalar / n:10.2f}")' \
            "$job" "$variant" "$instructions" "$scalar" $((side * side * runs))
    done
done
