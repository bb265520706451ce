// The kernels alone, per variant, beside the streaming limit: a pass that
// reads and writes the same bytes as the kernel and computes nothing.
//
// Content and jobs are those of workload.h.  Each iteration starts from the
// same destination bytes, restored outside the timed region; "cold" runs also
// flush every buffer from the caches first.  Items are pixels, so
// items_per_second reads as pixels per second.
#include <benchmark/benchmark.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cpu_features.h"
#include "kernel_variant.h"
#include "workload.h"

namespace {

using namespace kernel_workload;

Workload &
workload(int side)
{
    static std::vector<Workload> made;
    for (Workload &w : made) {
        if (w.side == side) {
            return w;
        }
    }
    made.push_back(make_workload(side));
    return made.back();
}

void
flush(const Bytes &bytes)
{
#if defined(__x86_64__)
    for (std::size_t i = 0; i < bytes.size(); i += 64) {
        _mm_clflush(bytes.data() + i);
    }
    _mm_mfence();
#else
    // No cache-line flush here: sweep through more memory than any cache.
    static Bytes sweep(std::size_t{512} << 20);
    for (std::size_t i = 0; i < sweep.size(); i += 64) {
        sweep[i] = static_cast<std::uint8_t>(sweep[i] + bytes.size());
    }
    benchmark::DoNotOptimize(sweep.data());
#endif
}

void
prepare(benchmark::State &state, Workload &w, bool cold)
{
    state.PauseTiming();
    w.restore();
    if (cold) {
        flush(w.destination);
        flush(w.source);
        flush(w.mask);
    }
    state.ResumeTiming();
}

// The streaming passes touch the kernel's bytes (source and mask read,
// destination read and written) with the widest vectors available and no
// arithmetic beyond one logical operation.
#if defined(__x86_64__)
__attribute__((target(TESSMORA_AVX512_FEATURES))) void
stream_avx512(Job job, Workload &w, std::size_t first, std::size_t end)
{
    std::uint8_t *d = w.destination.data();
    const std::uint8_t *s = job == Job::blend ? nullptr : w.source.data();
    const std::uint8_t *m = job == Job::blit ? nullptr : w.mask.data();
    for (std::size_t x = first; x < end; x += 16) {
        __m512i v = _mm512_loadu_si512(d + 4 * x);
        if (s != nullptr) {
            v = _mm512_or_si512(v, _mm512_loadu_si512(s + 4 * x));
        }
        if (m != nullptr) {
            v = _mm512_or_si512(
                v, _mm512_cvtepu8_epi32(_mm_loadu_si128(
                       reinterpret_cast<const __m128i *>(m + x))));
        }
        _mm512_storeu_si512(d + 4 * x, v);
    }
}

__attribute__((target(TESSMORA_AVX2_FEATURES))) void
stream_avx2(Job job, Workload &w, std::size_t first, std::size_t end)
{
    std::uint8_t *d = w.destination.data();
    const std::uint8_t *s = job == Job::blend ? nullptr : w.source.data();
    const std::uint8_t *m = job == Job::blit ? nullptr : w.mask.data();
    for (std::size_t x = first; x < end; x += 8) {
        auto *at = reinterpret_cast<__m256i *>(d + 4 * x);
        __m256i v = _mm256_loadu_si256(at);
        if (s != nullptr) {
            v = _mm256_or_si256(
                v, _mm256_loadu_si256(
                       reinterpret_cast<const __m256i *>(s + 4 * x)));
        }
        if (m != nullptr) {
            v = _mm256_or_si256(
                v, _mm256_cvtepu8_epi32(_mm_loadl_epi64(
                       reinterpret_cast<const __m128i *>(m + x))));
        }
        _mm256_storeu_si256(at, v);
    }
}
#endif

void
stream_plain(Job job, Workload &w, std::size_t first, std::size_t end)
{
    std::uint8_t *d = w.destination.data();
    for (std::size_t x = first; x < end; ++x) {
        std::uint32_t v;
        std::memcpy(&v, d + 4 * x, 4);
        if (job != Job::blend) {
            std::uint32_t source;
            std::memcpy(&source, w.source.data() + 4 * x, 4);
            v |= source;
        }
        if (job != Job::blit) {
            v |= w.mask[x];
        }
        std::memcpy(d + 4 * x, &v, 4);
    }
}

// Pixels first .. end - 1 of the frame; end - first a multiple of 16.
using StreamingPass = void (*)(Job, Workload &, std::size_t, std::size_t);

StreamingPass
widest_streaming_pass()
{
#if defined(__x86_64__)
    if (compositing::cpu_runs_avx512()) {
        return stream_avx512;
    }
    if (compositing::cpu_runs_avx2_fma()) {
        return stream_avx2;
    }
#endif
    return stream_plain;
}

void
register_size(int side, bool cold)
{
    const std::string suffix =
        "/" + std::to_string(side) + (cold ? "/cold" : "/hot");
    const double pixels = double(side) * side;
    const compositing::VariantList variants = compositing::all_variants();
    for (const Job job : {Job::blit, Job::masked_blit, Job::blend}) {
        for (std::size_t i = 0; i < variants.count; ++i) {
            const compositing::KernelVariant *variant = variants.items[i];
            if (!variant->supported()) {
                continue;
            }
            benchmark::RegisterBenchmark(
                (std::string(job_name(job)) + suffix + "/" + variant->name)
                    .c_str(),
                [=](benchmark::State &state) {
                    Workload &w = workload(side);
                    for (auto _ : state) {
                        prepare(state, w, cold);
                        run_tile(job, w, *variant, 0, side);
                        benchmark::ClobberMemory();
                    }
                    state.SetItemsProcessed(static_cast<std::int64_t>(
                        state.iterations() * pixels));
                })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark(
            (std::string(job_name(job)) + suffix + "/streaming_limit").c_str(),
            [=](benchmark::State &state) {
                Workload &w = workload(side);
                const StreamingPass pass = widest_streaming_pass();
                for (auto _ : state) {
                    prepare(state, w, cold);
                    pass(job, w, 0, w.mask.size());
                    benchmark::ClobberMemory();
                }
                state.SetItemsProcessed(
                    static_cast<std::int64_t>(state.iterations() * pixels));
            })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}

// Thread scaling: the 4096 x 4096 frame as 64 disjoint tiles of 4096 x 64
// (one contiguous run of memory each), thread k taking tiles k, k + n, ...;
// the time includes starting and joining the threads.  Beside the blit and
// the blend, the blit's streaming pass over the same tiles shows how far
// the machine's memory lets any pass scale.
void
register_threads()
{
    constexpr int side = 4096, tile_rows = 64, tiles = side / tile_rows;
    struct ThreadJob {
        const char *name;
        Job job;
        bool streaming;
    };
    for (const ThreadJob job : {ThreadJob{"blit", Job::blit, false},
                                ThreadJob{"blend", Job::blend, false},
                                ThreadJob{"blit_stream", Job::blit, true}}) {
        for (const int threads : {1, 2, 4, 8}) {
            benchmark::RegisterBenchmark(
                (std::string("threads/") + job.name + "/4096/" +
                 std::to_string(threads))
                    .c_str(),
                [=](benchmark::State &state) {
                    Workload &w = workload(side);
                    const compositing::KernelVariant &variant =
                        compositing::fastest_supported_variant();
                    const StreamingPass pass = widest_streaming_pass();
                    auto run_tiles = [&](int first) {
                        for (int t = first; t < tiles; t += threads) {
                            if (job.streaming) {
                                const std::size_t tile_pixels =
                                    std::size_t(tile_rows) * side;
                                pass(job.job, w, t * tile_pixels,
                                     (t + 1) * tile_pixels);
                            }
                            else {
                                run_tile(job.job, w, variant, t * tile_rows,
                                         tile_rows);
                            }
                        }
                    };
                    for (auto _ : state) {
                        prepare(state, w, false);
                        std::vector<std::thread> pool;
                        for (int k = 1; k < threads; ++k) {
                            pool.emplace_back(run_tiles, k);
                        }
                        run_tiles(0);
                        for (std::thread &thread : pool) {
                            thread.join();
                        }
                        benchmark::ClobberMemory();
                    }
                    state.SetItemsProcessed(
                        static_cast<std::int64_t>(state.iterations()) * side *
                        side);
                })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

}  // namespace

int
main(int argc, char **argv)
{
    register_size(256, false);
    register_size(1024, false);
    register_size(4096, true);
    register_threads();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
