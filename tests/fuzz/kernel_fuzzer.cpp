// libFuzzer harness for the bounds rule and both kernels: arbitrary 32-bit
// arguments over real buffers of arbitrary sizes.
//
// Input (little-endian; bytes past the end of the input read as 0):
//   byte 0        bit 0: blend, else blit; bit 1: masked blit;
//                 bits 2-3: layout of the buffers (Layout below)
//   bytes 1-40    the ten int32 arguments, in the functions' parameter order
//   bytes 41-46   uint16 lengths of destination, source and mask
//   bytes 47-50   uint16 offsets of source and mask in the shared block
//   the rest      the buffers' bytes, repeated to fill them
//
// Checked for every input:
// - the bounds check is exact: wherever the region is small enough to walk,
//   it passes the call exactly when a pixel-by-pixel walk finds every byte
//   the call addresses inside its buffer;
// - a call the check passes addresses nothing outside its buffers (each
//   buffer is a heap block of exactly its size, so the sanitizers see every
//   end, except where the shared layout puts views into one block);
// - it writes nothing but the four bytes of each destination pixel of its
//   region;
// - every variant this CPU supports writes the scalar reference's bytes,
//   overlapping buffers included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "call_builders.h"
#include "compositing.h"
#include "kernel_variant.h"

namespace {

namespace compositing = tessmora::compositing;
using Wide = __int128;

enum class Layout : std::uint8_t {
    separate,    // three heap blocks
    aliased,     // source and mask are the destination's bytes
    shared,      // one block; source and mask at offsets, overlapping or not
    null_empty,  // as separate, but an empty buffer has no address (None)
};

// Regions up to this many pixels are walked and run; larger ones only have
// their bounds checked.
constexpr std::int64_t walk_limit = 1 << 14;

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size)
        : data_(data), size_(size)
    {
    }

    std::uint64_t
    read(int bytes)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i, ++at_) {
            const std::uint64_t byte = at_ < size_ ? data_[at_] : 0;
            value |= byte << (8 * i);
        }
        return value;
    }

    std::int32_t
    int32()
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(read(4)));
    }

    const std::uint8_t *
    rest(std::size_t *count) const
    {
        *count = at_ < size_ ? size_ - at_ : 0;
        return data_ + std::min(at_, size_);
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Input {
    bool blend;
    bool masked;
    Layout layout;
    std::int32_t arguments[10];
    std::int64_t lengths[3];  // destination, source, mask
    std::int64_t offsets[2];  // source, mask in the shared block
    const std::uint8_t *content;
    std::size_t content_size;
};

Input
read_input(const std::uint8_t *data, std::size_t size)
{
    Reader reader(data, size);
    Input input{};
    const auto shape = static_cast<unsigned>(reader.read(1));
    input.blend = (shape & 1) != 0;
    input.masked = (shape & 2) != 0;
    input.layout = static_cast<Layout>((shape >> 2) & 3);
    for (std::int32_t &argument : input.arguments) {
        argument = reader.int32();
    }
    for (std::int64_t &length : input.lengths) {
        length = static_cast<std::int64_t>(reader.read(2));
    }
    for (std::int64_t &offset : input.offsets) {
        offset = static_cast<std::int64_t>(reader.read(2));
    }
    input.content = reader.rest(&input.content_size);
    return input;
}

// The buffers of one run of a kernel: heap blocks of exactly their size,
// and where in them each buffer lies.  The destination always starts a block.
struct World {
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    std::vector<std::int64_t> block_sizes;
    std::uint8_t *buffers[3];  // destination, source, mask
    std::int64_t lengths[3];
};

std::uint8_t *
add_block(World &world, std::int64_t size, const Input &input)
{
    world.blocks.push_back(std::make_unique<std::uint8_t[]>(size));
    world.block_sizes.push_back(size);
    std::uint8_t *block = world.blocks.back().get();
    if (size == 0) {
        return block;
    }
    // The content once, then doubled until the block is full.
    std::int64_t filled = 0;
    if (input.content_size != 0) {
        filled = std::min<std::int64_t>(size, input.content_size);
        std::memcpy(block, input.content, filled);
    }
    else {
        for (; filled < std::min<std::int64_t>(size, 256); ++filled) {
            block[filled] = static_cast<std::uint8_t>(filled * 37 + 11);
        }
    }
    while (filled < size) {
        const std::int64_t count = std::min(filled, size - filled);
        std::memcpy(block + filled, block, count);
        filled += count;
    }
    return block;
}

World
make_world(const Input &input)
{
    World world{};
    std::copy(std::begin(input.lengths), std::end(input.lengths),
              world.lengths);
    switch (input.layout) {
    case Layout::separate:
    case Layout::null_empty:
        for (int b = 0; b < 3; ++b) {
            world.buffers[b] = add_block(world, world.lengths[b], input);
            if (input.layout == Layout::null_empty && world.lengths[b] == 0) {
                world.buffers[b] = nullptr;
            }
        }
        break;
    case Layout::aliased:
        world.buffers[0] = world.buffers[1] = world.buffers[2] =
            add_block(world, world.lengths[0], input);
        world.lengths[1] = world.lengths[2] = world.lengths[0];
        break;
    case Layout::shared: {
        const std::int64_t size =
            std::max({world.lengths[0], input.offsets[0] + world.lengths[1],
                      input.offsets[1] + world.lengths[2]});
        std::uint8_t *block = add_block(world, size, input);
        world.buffers[0] = block;
        world.buffers[1] = block + input.offsets[0];
        world.buffers[2] = block + input.offsets[1];
        break;
    }
    }
    return world;
}

compositing::AlphaBlitCall
blit_call(const Input &input, const World &world)
{
    const std::int32_t *a = input.arguments;
    // Unmasked calls carry the mask buffer too, which they must ignore.
    compositing::AlphaBlitCall call = testing_support::with_mask(
        testing_support::blit_call({world.buffers[0], world.lengths[0]}, a[0],
                                   {world.buffers[1], world.lengths[1]}, a[1],
                                   a[8], a[9]),
        {world.buffers[2], world.lengths[2]}, a[2], a[3]);
    call.masked = input.masked;
    call.destination_x0 = a[4];
    call.destination_y0 = a[5];
    call.source_x0 = a[6];
    call.source_y0 = a[7];
    return call;
}

compositing::SolidMaskBlendCall
blend_call(const Input &input, const World &world)
{
    const std::int32_t *a = input.arguments;
    return testing_support::blend_call(
        {world.buffers[0], world.lengths[0]}, a[0], a[1],
        {world.buffers[2], world.lengths[2]}, a[2], a[3], a[4], a[5], a[6],
        a[7], a[8], a[9]);
}

// What a walk over every pixel of a region found.
struct Walk {
    bool walked = false;  // the region was small enough
    bool inside = true;   // every addressed byte lies in its buffer
    std::int64_t pixels = 0;
    // Where the destination pixels of the region start: the only bytes the
    // call may write.
    std::vector<std::int64_t> written;
};

bool
byte_inside(Wide first, int count, std::int64_t length)
{
    return first >= 0 && first + count - 1 < length;
}

void
add_destination_pixel(Walk &walk, Wide pixel, std::int64_t length)
{
    ++walk.pixels;
    if (!byte_inside(pixel, 4, length)) {
        walk.inside = false;
        return;
    }
    walk.written.push_back(static_cast<std::int64_t>(pixel));
}

Walk
walk_blit(const compositing::AlphaBlitCall &call)
{
    Walk walk;
    const std::int64_t area = std::int64_t{std::max(call.copy_width, 0)} *
                              std::max(call.copy_height, 0);
    walk.walked = area <= walk_limit;
    if (area == 0 || !walk.walked) {
        return walk;
    }
    for (std::int64_t y = 0; y < call.copy_height; ++y) {
        for (std::int64_t x = 0; x < call.copy_width; ++x) {
            const Wide d =
                (Wide{call.destination_y0 + y} * call.destination_width +
                 call.destination_x0 + x) *
                4;
            const Wide s = (Wide{call.source_y0 + y} * call.source_width +
                            call.source_x0 + x) *
                           4;
            const Wide m = (Wide{call.source_y0 + y} * call.mask_width +
                            call.source_x0 + x) *
                           call.mask_channels;
            add_destination_pixel(walk, d, call.destination.length);
            if (!byte_inside(s, 4, call.source.length) ||
                (call.masked && !byte_inside(m, 1, call.mask.length))) {
                walk.inside = false;
            }
        }
    }
    return walk;
}

// Walks whichever of the mask and the frame has fewer positions; a mask
// position belongs to the region when its frame position lies in the frame.
Walk
walk_blend(const compositing::SolidMaskBlendCall &call)
{
    Walk walk;
    const std::int64_t mask_area = std::int64_t{std::max(call.mask_width, 0)} *
                                   std::max(call.mask_height, 0);
    const std::int64_t frame_area =
        std::int64_t{std::max(call.frame_width, 0)} *
        std::max(call.frame_height, 0);
    walk.walked = std::min(mask_area, frame_area) <= walk_limit;
    if (mask_area == 0 || frame_area == 0 || !walk.walked) {
        return walk;
    }
    auto visit = [&](std::int64_t mask_x, std::int64_t mask_y) {
        const std::int64_t frame_x = call.x + mask_x;
        const std::int64_t frame_y = call.y + mask_y;
        if (mask_x < 0 || mask_x >= call.mask_width || mask_y < 0 ||
            mask_y >= call.mask_height || frame_x < 0 ||
            frame_x >= call.frame_width || frame_y < 0 ||
            frame_y >= call.frame_height) {
            return;
        }
        add_destination_pixel(walk,
                              (Wide{frame_y} * call.frame_width + frame_x) * 4,
                              call.destination.length);
        if (!byte_inside(Wide{mask_y} * call.mask_width + mask_x, 1,
                         call.mask.length)) {
            walk.inside = false;
        }
    };
    if (mask_area <= frame_area) {
        for (std::int64_t mask_y = 0; mask_y < call.mask_height; ++mask_y) {
            for (std::int64_t mask_x = 0; mask_x < call.mask_width; ++mask_x) {
                visit(mask_x, mask_y);
            }
        }
    }
    else {
        for (std::int64_t frame_y = 0; frame_y < call.frame_height;
             ++frame_y) {
            for (std::int64_t frame_x = 0; frame_x < call.frame_width;
                 ++frame_x) {
                visit(frame_x - std::int64_t{call.x},
                      frame_y - std::int64_t{call.y});
            }
        }
    }
    return walk;
}

bool
passes_bounds(const Input &input, const World &world)
{
    compositing::BoundsViolation violation;
    return input.blend ? compositing::check_solid_mask_blend_bounds(
                             blend_call(input, world), &violation)
                       : compositing::check_alpha_blit_bounds(
                             blit_call(input, world), &violation);
}

void
run(const Input &input, World &world,
    const compositing::KernelVariant &variant)
{
    if (input.blend) {
        variant.solid_mask_blend(blend_call(input, world));
    }
    else {
        variant.alpha_blit(blit_call(input, world));
    }
}

bool
same_bytes(const World &a, const World &b)
{
    for (std::size_t i = 0; i < a.blocks.size(); ++i) {
        if (std::memcmp(a.blocks[i].get(), b.blocks[i].get(),
                        a.block_sizes[i]) != 0) {
            return false;
        }
    }
    return true;
}

// Every byte outside the region's destination pixels is as it was.
bool
untouched_outside(const World &before, const World &after, const Walk &walk)
{
    for (std::size_t i = 0; i < before.blocks.size(); ++i) {
        const std::int64_t size = before.block_sizes[i];
        std::vector<std::uint8_t> expected(before.blocks[i].get(),
                                           before.blocks[i].get() + size);
        if (i == 0) {  // the destination's block
            for (const std::int64_t pixel : walk.written) {
                std::memcpy(&expected[pixel], &after.blocks[i][pixel], 4);
            }
        }
        if (size != 0 &&
            std::memcmp(expected.data(), after.blocks[i].get(), size) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Input input = read_input(data, size);
    const World original = make_world(input);
    const bool passes = passes_bounds(input, original);
    const Walk walk = input.blend ? walk_blend(blend_call(input, original))
                                  : walk_blit(blit_call(input, original));
    if (walk.walked && passes != walk.inside) {
        __builtin_trap();
    }
    if (!passes || !walk.walked || walk.pixels > walk_limit) {
        return 0;
    }

    World reference = make_world(input);
    run(input, reference, compositing::scalar_variant);
    if (!untouched_outside(original, reference, walk)) {
        __builtin_trap();
    }
    const compositing::VariantList variants = compositing::all_variants();
    for (std::size_t v = 0; v < variants.count; ++v) {
        const compositing::KernelVariant &variant = *variants.items[v];
        if (&variant == &compositing::scalar_variant || !variant.supported()) {
            continue;
        }
        World world = make_world(input);
        run(input, world, variant);
        if (!same_bytes(reference, world)) {
            __builtin_trap();
        }
    }
    return 0;
}
