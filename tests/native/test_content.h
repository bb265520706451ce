// Pixel content as the tests draw it, and a readable report of the first
// pixel where two buffers differ.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "call_builders.h"

namespace testing_support {

// Alpha bytes as the benchmarks draw them: about 30 % opaque, 30 %
// transparent and 40 % in between.
inline std::uint8_t
typical_alpha(std::mt19937 &random)
{
    const unsigned draw = random() % 10;
    if (draw < 3) {
        return 255;
    }
    if (draw < 6) {
        return 0;
    }
    return static_cast<std::uint8_t>(1 + random() % 254);
}

inline Bytes
typical_pixels(std::size_t count, std::mt19937 &random)
{
    Bytes pixels(4 * count);
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            pixels[4 * i + c] = static_cast<std::uint8_t>(random());
        }
        pixels[4 * i + 3] = typical_alpha(random);
    }
    return pixels;
}

inline Bytes
typical_coverage(std::size_t count, std::mt19937 &random)
{
    Bytes coverage(count);
    for (auto &byte : coverage) {
        byte = typical_alpha(random);
    }
    return coverage;
}

// A pixel's four bytes as numbers, for test parameters that hold pixels:
// printed raw, they would be whatever characters the bytes happen to be.
inline std::string
pixel_text(const std::array<std::uint8_t, 4> &pixel)
{
    return "{" + std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) +
           ", " + std::to_string(pixel[2]) + ", " + std::to_string(pixel[3]) +
           "}";
}

// Index and four bytes of the first pixel where two equal-sized buffers
// differ, for a readable failure.
inline std::string
first_difference(const std::uint8_t *actual, const std::uint8_t *expected,
                 std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (actual[i] != expected[i]) {
            const std::size_t pixel = i / 4;
            std::string text = "pixel " + std::to_string(pixel) + ": got";
            for (std::size_t j = 4 * pixel; j < 4 * pixel + 4 && j < size;
                 ++j) {
                text += " " + std::to_string(actual[j]);
            }
            text += ", want";
            for (std::size_t j = 4 * pixel; j < 4 * pixel + 4 && j < size;
                 ++j) {
                text += " " + std::to_string(expected[j]);
            }
            return text;
        }
    }
    return "no difference";
}

inline std::string
first_difference(const Bytes &actual, const Bytes &expected)
{
    return first_difference(actual.data(), expected.data(), actual.size());
}

}  // namespace testing_support
