// PEP 3118 format check for a one-byte unsigned element.
//
// The string is read once, left to right, by a small state machine.  Items
// of the same letter, complex mark and mode join into one pending run; a run
// is "closed" (checked against the element) when something else begins.  The
// element matches one run of exactly one "B", "?" or "c" item at offset 0,
// and nothing may follow it but padding and empty structure.
//
// Two choices keep the check linear and sound where formats are degenerate:
// a struct "T{...}" with a repeat count other than 1 is refused (the body is
// read exactly once, so nesting cannot multiply the work), and counts
// saturate instead of wrapping (so "4294967297B" is not mistaken for "1B").
//
// Every refusal is written by FormatChecker::fail from the text of its
// Problem; nothing else writes into the caller's FormatError.
#include "buffer_format.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tessmora {

namespace {

enum class Problem {
    big_endian,
    not_the_element,    // names the element, then what stood in its place
    after_the_element,  // names what followed the matched element
    field_offset,
    unknown_character,
    unexpected_character,
    expected_brace,
    repeated_array,
    repeated_struct,
    array_dimensions,
    unterminated_shape,
    unterminated_name,
    expected_comma,
};

// The text of each problem.  Each "%.*s" stands for one thing the problem
// names, filled in by FormatChecker::fail in order.  A switch rather than an
// array, so that a problem without a text is a compiler warning.
const char *
message_text(Problem problem)
{
    switch (problem) {
    case Problem::big_endian:
        return "Big-endian buffer not supported on little-endian compiler";
    case Problem::not_the_element:
        return "Buffer dtype mismatch, expected '%.*s' but got %.*s";
    case Problem::after_the_element:
        return "Buffer dtype mismatch, expected end but got %.*s";
    case Problem::field_offset:
        return "Buffer dtype mismatch; next field is at offset %.*s but 0 "
               "expected";
    case Problem::unknown_character:
        return "Does not understand character buffer dtype format string "
               "('%.*s')";
    case Problem::unexpected_character:
        return "Unexpected format string character: '%.*s'";
    case Problem::expected_brace:
        return "Buffer acquisition: Expected '{' after 'T'";
    case Problem::repeated_array:
        return "Cannot handle repeated arrays in format string";
    case Problem::repeated_struct:
        return "Cannot handle repeated structs in format string";
    case Problem::array_dimensions: return "Expected 0 dimension(s), got %.*s";
    case Problem::unterminated_shape:
        return "Unexpected end of format string, expected ')'";
    case Problem::unterminated_name:
        return "Unexpected end of format string, expected ':'";
    case Problem::expected_comma:
        return "Expected a comma in format string, got '%.*s'";
    }
    return "";
}

// Counts and offsets stop growing here; no format of interest comes close.
constexpr std::int64_t count_limit = std::int64_t{1} << 62;

std::int64_t
saturating_add(std::int64_t a, std::int64_t b)
{
    return a > count_limit - b ? count_limit : a + b;
}

// A short text that a message names: one character of the format, or a
// number.  Lives until the end of the statement that fails with it.
struct DetailText {
    char bytes[24];
    std::size_t size;

    operator std::string_view() const
    {
        return {bytes, size};
    }
};

// A byte above 0x7F is shown as the code point of the same number, encoded
// in UTF-8; a NUL, possible inside a length-delimited string, is shown
// escaped.
DetailText
character_text(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    DetailText text{};
    if (byte == 0) {
        std::memcpy(text.bytes, "\\x00", 4);
        text.size = 4;
    }
    else if (byte < 0x80) {
        text.bytes[0] = c;
        text.size = 1;
    }
    else {
        text.bytes[0] = static_cast<char>(0xC0 | (byte >> 6));
        text.bytes[1] = static_cast<char>(0x80 | (byte & 0x3F));
        text.size = 2;
    }
    return text;
}

DetailText
number_text(std::int64_t number)
{
    DetailText text{};
    const auto written =
        std::to_chars(text.bytes, text.bytes + sizeof text.bytes, number);
    text.size = static_cast<std::size_t>(written.ptr - text.bytes);
    return text;
}

const char *
describe_letter(char letter, bool complex)
{
    switch (letter) {
    case '?': return "'bool'";
    case 'B': return "'unsigned char'";
    case 'c': return "'char'";
    case 'b': return "'signed char'";
    case 's':  // fall through
    case 'p': return "a string";
    case 'h': return "'short'";
    case 'H': return "'unsigned short'";
    case 'i': return "'int'";
    case 'I': return "'unsigned int'";
    case 'l': return "'long'";
    case 'L': return "'unsigned long'";
    case 'q': return "'long long'";
    case 'Q': return "'unsigned long long'";
    case 'f': return complex ? "'complex float'" : "'float'";
    case 'd': return complex ? "'complex double'" : "'double'";
    case 'g': return complex ? "'complex long double'" : "'long double'";
    case 'O': return "Python object";
    }
    return "";
}

bool
is_item_letter(char c)
{
    return c != '\0' && std::string_view("?BHILOQbcdfghilpq").find(c) !=
                            std::string_view::npos;
}

bool
is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Items of one letter, complex mark and mode, read one after another.
struct Run {
    char letter;
    bool complex;
    char mode;
    std::int64_t count;
};

class FormatChecker {
public:
    FormatChecker(std::string_view format, std::string_view element_name,
                  FormatError *error)
        : format_(format), element_(element_name), error_(error)
    {
    }

    bool
    check()
    {
        while (!at_end()) {
            if (!step()) {
                return false;
            }
        }
        return end_of_string();
    }

private:
    char
    peek() const
    {
        return at_end() ? '\0' : format_[cursor_];
    }

    bool
    at_end() const
    {
        return cursor_ >= format_.size();
    }

    // Reads the decimal number at the cursor, saturating.
    std::int64_t
    read_number()
    {
        std::int64_t n = 0;
        while (!at_end() && is_digit(format_[cursor_])) {
            n = n > count_limit / 10
                    ? count_limit
                    : saturating_add(n * 10, format_[cursor_] - '0');
            ++cursor_;
        }
        return n;
    }

    bool
    step()
    {
        const char c = format_[cursor_];
        if (is_digit(c)) {
            pending_count_ = read_number();
            return true;
        }
        ++cursor_;
        switch (c) {
        case ' ':
        case '\n':
        case '\r': return true;
        case '@':
        case '=':
        case '^': mode_ = c; return true;
        case '<': mode_ = '='; return true;
        case '>':
        case '!': return fail(Problem::big_endian);
        case 'Z':
            if (peek() == 'f' || peek() == 'd' || peek() == 'g') {
                return item(format_[cursor_++], true, true);
            }
            return fail(Problem::unexpected_character, character_text('Z'));
        case 's': return item('s', false, false);
        case 'x':
            if (!close_pending_run()) {
                return false;
            }
            offset_ = saturating_add(offset_, pending_count_);
            pending_count_ = 1;
            return true;
        case ':':
            while (!at_end() && format_[cursor_] != ':') {
                ++cursor_;
            }
            if (at_end()) {
                return fail(Problem::unterminated_name);
            }
            ++cursor_;
            return true;
        case 'T': return open_body();
        case '}':
            if (open_bodies_ == 0) {
                return fail(Problem::unknown_character, character_text(c));
            }
            return end_body();
        case '(': return shape();
        default:
            if (is_item_letter(c)) {
                return item(c, false, true);
            }
            return fail(Problem::unknown_character, character_text(c));
        }
    }

    bool
    item(char letter, bool complex, bool joinable)
    {
        if (joinable && pending_run_ && pending_run_->letter == letter &&
            pending_run_->complex == complex && pending_run_->mode == mode_ &&
            !empty_shape_read_) {
            pending_run_->count =
                saturating_add(pending_run_->count, pending_count_);
        }
        else {
            if (!close_pending_run()) {
                return false;
            }
            pending_run_ = Run{letter, complex, mode_, pending_count_};
        }
        pending_count_ = 1;
        return true;
    }

    bool
    open_body()
    {
        if (peek() != '{') {
            return fail(Problem::expected_brace);
        }
        ++cursor_;
        if (!close_pending_run()) {
            return false;
        }
        if (pending_count_ != 1) {
            return fail(Problem::repeated_struct);
        }
        ++open_bodies_;
        return true;
    }

    bool
    end_body()
    {
        --open_bodies_;
        return close_pending_run();
    }

    // The end of the string ends every struct body still open, as its "}"
    // would, and is no fault in itself, so "T{B" passes: consumers that read
    // formats by these same rules accept such a string, and a buffer they
    // take should not be refused here for a brace its exporter left off.
    bool
    end_of_string()
    {
        while (open_bodies_ > 0) {
            if (!end_body()) {
                return false;
            }
        }
        if (!close_pending_run()) {
            return false;
        }
        if (!element_matched_) {
            return fail(Problem::not_the_element, element_, "end");
        }
        return true;
    }

    // "(" has been read: only the empty shape "()" describes a plain element.
    bool
    shape()
    {
        if (pending_count_ != 1) {
            return fail(Problem::repeated_array);
        }
        if (!close_pending_run()) {
            return false;
        }
        std::int64_t extents = 0;
        while (!at_end() && format_[cursor_] != ')') {
            if (!is_digit(format_[cursor_])) {
                return fail(Problem::unknown_character,
                            character_text(format_[cursor_]));
            }
            read_number();
            ++extents;
            if (at_end()) {
                break;
            }
            if (format_[cursor_] == ',') {
                ++cursor_;
            }
            else if (format_[cursor_] != ')') {
                return fail(Problem::expected_comma,
                            character_text(format_[cursor_]));
            }
        }
        if (extents != 0) {
            return fail(Problem::array_dimensions, number_text(extents));
        }
        if (at_end()) {
            return fail(Problem::unterminated_shape);
        }
        ++cursor_;
        empty_shape_read_ = true;
        pending_count_ = 1;
        return true;
    }

    bool
    close_pending_run()
    {
        if (!pending_run_) {
            return true;
        }
        const Run run = *pending_run_;
        pending_run_.reset();
        const char *description = describe_letter(run.letter, run.complex);
        if (element_matched_) {
            return fail(Problem::after_the_element, description);
        }
        const bool one_byte_unsigned =
            !run.complex &&
            (run.letter == 'B' || run.letter == '?' || run.letter == 'c');
        if (!one_byte_unsigned) {
            return fail(Problem::not_the_element, element_, description);
        }
        if (offset_ != 0) {
            return fail(Problem::field_offset, number_text(offset_));
        }
        element_matched_ = true;
        offset_ = 1;
        if (run.count != 1) {
            return fail(Problem::after_the_element, description);
        }
        return true;
    }

    // The one place a message is written: the problem's text with `first`
    // and `second` in its placeholders, as many as it has.
    bool
    fail(Problem problem, std::string_view first = "",
         std::string_view second = "")
    {
        std::snprintf(error_->text, sizeof error_->text, message_text(problem),
                      static_cast<int>(first.size()), first.data(),
                      static_cast<int>(second.size()), second.data());
        return false;
    }

    std::string_view format_;
    std::string_view element_;
    FormatError *error_;
    std::size_t cursor_ = 0;
    char mode_ = '@';
    std::int64_t pending_count_ = 1;
    std::optional<Run> pending_run_;
    // Bytes described so far, the matched element's included.
    std::int64_t offset_ = 0;
    bool element_matched_ = false;
    // Set for the rest of the string once "()" has been read: no item joins
    // a pending run after it, so "()B0B" is two runs and fails where "B0B"
    // is one run of one item and passes.
    bool empty_shape_read_ = false;
    int open_bodies_ = 0;
};

}  // namespace

bool
check_pixel_format(std::string_view format, std::string_view element_name,
                   FormatError *error)
{
    return FormatChecker(format, element_name, error).check();
}

bool
is_int32_format(const char *format)
{
    if (format == nullptr) {
        return false;
    }
    const bool marked =
        format[0] != '\0' && std::strchr("@=<>!", format[0]) != nullptr;
    const char order = marked ? format[0] : '@';
    const char *letter = format + (marked ? 1 : 0);
    if ((letter[0] != 'i' && letter[0] != 'l') || letter[1] != '\0') {
        return false;
    }
    constexpr bool little_endian = std::endian::native == std::endian::little;
    switch (order) {
    case '@': return (letter[0] == 'i' ? sizeof(int) : sizeof(long)) == 4;
    case '=': return true;
    case '<': return little_endian;
    default: return !little_endian;  // '>' and '!'
    }
}

}  // namespace tessmora
