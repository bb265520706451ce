// libFuzzer harness for the pixel format check: arbitrary bytes as an
// exporter's format string.
//
// The string is handed over as a heap block of exactly its length with no
// terminating NUL, so that AddressSanitizer reports any read past its end.
// Both element names must reach the same verdict, a refusal must leave a
// non-empty NUL-terminated message, and the check must run in time linear
// in the string's length: a quadratic walk over the longest inputs would
// take seconds, against a budget of 20 ms plus 1 us a byte, thirty times
// and more what the instrumented check needs (6 to 32 ns a byte).  The
// budget is checked on the best of three runs, so that a run that loses its
// processor for a while does not count.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "buffer_format.h"

namespace {

using tessmora::FormatError;
using tessmora::check_pixel_format;

bool
message_is_terminated(const FormatError &error)
{
    return error.text[0] != '\0' &&
           std::memchr(error.text, '\0', sizeof error.text) != nullptr;
}

bool
within_budget(std::string_view format)
{
    const auto budget = std::chrono::microseconds(20'000) +
                        std::chrono::nanoseconds(1'000) * format.size();
    for (int attempt = 0; attempt < 3; ++attempt) {
        FormatError error;
        const auto start = std::chrono::steady_clock::now();
        check_pixel_format(format, "unsigned char", &error);
        if (std::chrono::steady_clock::now() - start <= budget) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto bytes = std::make_unique<char[]>(size);
    if (size != 0) {
        std::memcpy(bytes.get(), data, size);
    }
    const std::string_view format(bytes.get(), size);

    FormatError writable, read_only;
    std::memset(&writable, 0x7F, sizeof writable);
    std::memset(&read_only, 0x7F, sizeof read_only);
    const bool writable_passes =
        check_pixel_format(format, "unsigned char", &writable);
    const bool read_only_passes =
        check_pixel_format(format, "const unsigned char", &read_only);
    if (writable_passes != read_only_passes) {
        __builtin_trap();
    }
    if (!writable_passes &&
        !(message_is_terminated(writable) && message_is_terminated(read_only))) {
        __builtin_trap();
    }
    if (!within_budget(format)) {
        __builtin_trap();
    }
    return 0;
}
