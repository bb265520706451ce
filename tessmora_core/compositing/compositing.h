// The two compositing kernels of tessmora_core and the rule that decides
// which bytes a call may address.
//
// This room is plain C++: no Python.h, no allocation, no failure path.  The
// interpreter glue turns a Python call into one of the call records below,
// asks check_*_bounds whether every byte the call addresses lies inside its
// buffer, and runs the kernel only when it does.  C++ tests, fuzzers and
// benchmarks call the same functions directly.
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <cstddef>
#include <cstdint>

namespace tessmora::compositing {

struct ReadOnlyBytes {
    const std::uint8_t *data;
    std::int64_t length;
};

struct WritableBytes {
    std::uint8_t *data;
    std::int64_t length;
};

// Straight-alpha source-over of a copy_width x copy_height rectangle of an
// RGBA8 source onto an RGBA8 destination; with `masked`, the source's alpha is
// first scaled by byte 0 of each mask pixel (mask_channels bytes per pixel,
// addressed by source position).  The buffers may overlap.
struct AlphaBlitCall {
    WritableBytes destination;
    ReadOnlyBytes source;
    ReadOnlyBytes mask;
    bool masked;
    std::int32_t destination_width;
    std::int32_t source_width;
    std::int32_t mask_width;
    std::int32_t mask_channels;
    std::int32_t destination_x0;
    std::int32_t destination_y0;
    std::int32_t source_x0;
    std::int32_t source_y0;
    std::int32_t copy_width;
    std::int32_t copy_height;
};

// One solid colour of opacity `alpha` painted through a one-byte-per-pixel
// coverage mask whose pixel (0, 0) lands on frame pixel (x, y), clipped to the
// frame_width x frame_height frame held in `destination`.
struct SolidMaskBlendCall {
    WritableBytes destination;
    ReadOnlyBytes mask;
    std::int32_t frame_width;
    std::int32_t frame_height;
    std::int32_t mask_width;
    std::int32_t mask_height;
    std::int32_t x;
    std::int32_t y;
    std::int32_t red;
    std::int32_t green;
    std::int32_t blue;
    std::int32_t alpha;
};

enum class BufferRole : std::uint8_t { destination, source, mask };

// Why a call was refused: the first byte index outside `buffer`, in exact
// arithmetic (it may lie far outside the 64-bit range).
struct BoundsViolation {
    BufferRole buffer;
    bool before_start;  // reach < 0; otherwise reach >= length
    __int128 reach;
    std::int64_t length;
    const char *region;  // "the rectangle" or "the clipped mask"
};

// True when every byte the call addresses lies inside its buffer, counted
// for every pixel of the region whatever its alpha or coverage.  A call that
// addresses nothing always passes.  O(1): the index formulas are linear, so
// their extremes lie at the region's corners.
bool
check_alpha_blit_bounds(const AlphaBlitCall &call, BoundsViolation *violation);
bool
check_solid_mask_blend_bounds(const SolidMaskBlendCall &call,
                              BoundsViolation *violation);

// "source buffer too small: the rectangle reaches byte 4099 but it holds
// 4096 bytes", NUL-terminated and cut to `size`.
void
describe_bounds_violation(const BoundsViolation &violation, char *text,
                          std::size_t size);

// The kernels.  Precondition: the matching check_*_bounds passed.  They
// cannot fail.  They run the fastest variant this CPU supports; every
// variant gives the scalar reference's bytes.  Whatever floating-point
// environment the calling thread is in, they compute in the default one and
// leave the caller's as it was, its exception flags included
// (float_environment.h).
void
alpha_blit_rgba_u8(const AlphaBlitCall &call);
void
blend_solid_mask_rgba_u8(const SolidMaskBlendCall &call);

// How a batch gives its kernel item i's call: in *call, and false for an
// item that draws nothing.  `context` is the batch's own.
template <typename Call>
using CallMaker = bool (*)(const void *context, std::int64_t i, Call *call);

// The kernels over a batch: the calls `make` gives for items 0 to count - 1,
// in item order, as the plain kernels run them but within one entry into
// their floating-point environment.  Precondition: every call's
// check_*_bounds passed.
void
alpha_blit_rgba_u8_batch(std::int64_t count, CallMaker<AlphaBlitCall> make,
                         const void *context);
void
blend_solid_mask_rgba_u8_batch(std::int64_t count,
                               CallMaker<SolidMaskBlendCall> make,
                               const void *context);

// Settles now which variant the kernels run, if no call has yet.  The
// module's exec step calls it, so the CPU is probed under the interpreter
// lock rather than inside a first call.
void
choose_kernel_variant();

// The name of that variant ("scalar", "avx2", ...), for reports.
const char *
kernel_variant_name();

}  // namespace tessmora::compositing
