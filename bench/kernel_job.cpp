// One kernel job of workload.h run a given number of times with one named
// variant, and nothing else: the program bench/aarch64_instructions.sh
// counts executed instructions of under qemu-aarch64.  It times nothing.
//
//   kernel_job JOB VARIANT [SIDE [RUNS]]    JOB: blit, masked_blit, blend
//   kernel_job --variants                   the variants this CPU runs
//
// Every run starts from the same destination bytes, as in the benchmarks.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "kernel_variant.h"
#include "workload.h"

namespace {

using namespace kernel_workload;

const compositing::KernelVariant *
find_variant(std::string_view name)
{
    const compositing::VariantList variants = compositing::all_variants();
    for (std::size_t i = 0; i < variants.count; ++i) {
        if (name == variants.items[i]->name) {
            return variants.items[i];
        }
    }
    return nullptr;
}

}  // namespace

int
main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--variants") == 0) {
        const compositing::VariantList variants = compositing::all_variants();
        for (std::size_t i = 0; i < variants.count; ++i) {
            if (variants.items[i]->supported()) {
                std::printf("%s\n", variants.items[i]->name);
            }
        }
        return 0;
    }
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s JOB VARIANT [SIDE [RUNS]]\n", argv[0]);
        return 2;
    }
    const std::string_view job_text = argv[1];
    Job job{};
    bool known = false;
    for (const Job candidate : {Job::blit, Job::masked_blit, Job::blend}) {
        if (job_text == job_name(candidate)) {
            job = candidate;
            known = true;
        }
    }
    const compositing::KernelVariant *variant = find_variant(argv[2]);
    if (!known || variant == nullptr || !variant->supported()) {
        std::fprintf(stderr, "%s: no job %s with a variant %s this CPU runs\n",
                     argv[0], argv[1], argv[2]);
        return 2;
    }
    const int side = argc > 3 ? std::atoi(argv[3]) : 256;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 1;

    Workload w = make_workload(side);
    for (int run = 0; run < runs; ++run) {
        w.restore();
        run_tile(job, w, *variant, 0, side);
    }
    std::printf("%s with %s: %d x %d pixels, %d runs\n", job_name(job),
                variant->name, side, side, runs);
    return 0;
}
