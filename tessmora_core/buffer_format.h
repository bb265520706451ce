// The check that an exporter's PEP 3118 format string describes exactly one
// item matching a one-byte unsigned pixel element: the whole format rule of
// a pixel buffer, so that the view code only asks it; and the rule of a
// glyph atlas's int32 draws.  Plain C++ (no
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

// True when a buffer record's format names a four-byte signed integer in
// this machine's byte order, one letter after at most one byte-order mark:
// 'i', and 'l' where C's long is four bytes, natively (no mark or '@');
// either at its standard size of four bytes with '=', or with '<' on a
// little-endian machine ('>' or '!' on a big-endian one).  NumPy's int32
// arrays give 'i' (or 'l' where long is 32 bits).  Null, which means
// unsigned bytes, is no integer of four.  The caller checks the item size.
bool
is_int32_format(const char *format);

}  // namespace tessmora
