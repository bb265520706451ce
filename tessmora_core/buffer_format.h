// The check that an exporter's PEP 3118 format string describes exactly one
// item matching a one-byte unsigned pixel element: the whole format rule of
// a pixel buffer, so that the view code only asks it.  Plain C++ (no
// Python.h) so that C++ tests and the fuzzer can drive it directly.
#pragma once

#include <string_view>

namespace tessmora {

// Room for the longest message the check writes.
struct FormatError {
    char text[128];
};

// True when `format` passes.  Otherwise false, with the ValueError text in
// *error.  `element_name` ("unsigned char" or "const unsigned char") appears
// in the mismatch messages.  Reads nothing outside `format` and runs in time
// linear in its length.
bool
check_pixel_format(std::string_view format, std::string_view element_name,
                   FormatError *error);

// The same check for the format field of an exporter's buffer record: a
// NUL-terminated string, or null, which the buffer protocol reads as
// unsigned bytes.  Nearly every exporter gives plain "B": that and null are
// answered inline, on the C string, without measuring it or starting the
// checker, which reaches the same verdict.
inline bool
check_buffer_format(const char *format, std::string_view element_name,
                    FormatError *error)
{
    if (format == nullptr || (format[0] == 'B' && format[1] == '\0')) {
        return true;
    }
    return check_pixel_format(format, element_name, error);
}

}  // namespace tessmora
