// libFuzzer harness for the pixel format check: arbitrary bytes as an
// exporter's format string.
//
// The string is handed over as a heap block of exactly its length with no
// terminating NUL, so that AddressSanitizer reports any read past its end.
// Both element names must reach the same verdict, and a refusal must leave
// a non-empty NUL-terminated message.  The check's time is linear by
// construction (its cursor only moves forward, one step per character), so
// nothing here times it; the fuzzer's per-input timeout catches a hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "buffer_format.h"

namespace {

using tessmora::check_pixel_format;
using tessmora::FormatError;

bool
message_is_terminated(const FormatError &error)
{
    return error.text[0] != '\0' &&
           std::memchr(error.text, '\0', sizeof error.text) != nullptr;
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
    if (!writable_passes && !(message_is_terminated(writable) &&
                              message_is_terminated(read_only))) {
        __builtin_trap();
    }
    return 0;
}
