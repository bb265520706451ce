// The kernel benchmarks' content and jobs, shared by kernels_bench.cpp
// (timings) and kernel_job.cpp (instruction counts under emulation).
//
// Content is random with about 30 % opaque, 30 % transparent and 40 %
// partial alpha (and coverage), as bench/common.py draws it for
// bench/compare.py: every group of pixels a vector body takes mixes all
// three, so no shortcut for uniform groups applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "call_builders.h"
#include "kernel_variant.h"

namespace kernel_workload {

namespace compositing = tessmora::compositing;
using Bytes = std::vector<std::uint8_t>;

enum class Job { blit, masked_blit, blend };

inline const char *
job_name(Job job)
{
    switch (job) {
    case Job::blit: return "blit";
    case Job::masked_blit: return "masked_blit";
    case Job::blend: return "blend";
    }
    return "?";
}

inline std::uint8_t
typical_alpha(std::mt19937 &random)
{
    const unsigned draw = random() % 10;
    return draw < 3   ? 255
           : draw < 6 ? 0
                      : static_cast<std::uint8_t>(1 + random() % 254);
}

inline Bytes
typical_pixels(std::size_t count, std::mt19937 &random)
{
    Bytes pixels(4 * count);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = i % 4 == 3 ? typical_alpha(random)
                               : static_cast<std::uint8_t>(random());
    }
    return pixels;
}

// A side x side frame: the source and the mask, and the destination with
// the bytes it is restored to before each run.
struct Workload {
    int side;
    Bytes source, mask, pristine, destination;

    void
    restore()
    {
        std::memcpy(destination.data(), pristine.data(), pristine.size());
    }
};

inline Workload
make_workload(int side)
{
    std::mt19937 random(static_cast<unsigned>(side));
    const std::size_t count = std::size_t(side) * side;
    Workload w{side,
               typical_pixels(count, random),
               Bytes(count),
               typical_pixels(count, random),
               {}};
    for (auto &byte : w.mask) {
        byte = typical_alpha(random);
    }
    w.destination = w.pristine;
    return w;
}

// Rows first_row .. first_row + rows - 1 of the job, full width.
inline void
run_tile(Job job, Workload &w, const compositing::KernelVariant &variant,
         std::int32_t first_row, std::int32_t rows)
{
    const auto side = static_cast<std::int32_t>(w.side);
    if (job == Job::blend) {
        const compositing::ReadOnlyBytes band = {
            w.mask.data() + std::size_t(first_row) * side,
            static_cast<std::int64_t>(std::size_t(rows) * side)};
        variant.solid_mask_blend(testing_support::blend_call(
            testing_support::writable(w.destination), side, side, band, side,
            rows, 0, first_row, 40, 160, 220, 200));
        return;
    }
    compositing::AlphaBlitCall call = testing_support::with_mask(
        testing_support::blit_call(w.destination, side, w.source, side, side,
                                   rows),
        w.mask, side, 1);
    call.masked = job == Job::masked_blit;
    call.destination_y0 = call.source_y0 = first_row;
    variant.alpha_blit(call);
}

}  // namespace kernel_workload
