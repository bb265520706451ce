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
#include "buffer_format.h"

#include <cstdint>
#include <cstdio>

namespace tessmora {

namespace {

enum class Problem {
    big_endian,
    dtype_mismatch,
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

// Message of each problem, indexed by Problem.
constexpr const char *messages[] = {
    "Big-endian buffer not supported on little-endian compiler",
    "Buffer dtype mismatch, expected %s%s%s but got %s",
    "Buffer dtype mismatch; next field is at offset %lld but %d expected",
    "Does not understand character buffer dtype format string ('%s')",
    "Unexpected format string character: '%s'",
    "Buffer acquisition: Expected '{' after 'T'",
    "Cannot handle repeated arrays in format string",
    "Cannot handle repeated structs in format string",
    "Expected %d dimension(s), got %lld",
    "Unexpected end of format string, expected ')'",
    "Unexpected end of format string, expected ':'",
    "Expected a comma in format string, got '%s'",
};

// Counts and offsets stop growing here; no format of interest comes close.
constexpr std::int64_t count_limit = std::int64_t{1} << 62;

std::int64_t
saturating_add(std::int64_t a, std::int64_t b)
{
    return a > count_limit - b ? count_limit : a + b;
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
        while (at_ < format_.size()) {
            if (!step()) {
                return false;
            }
        }
        if (!close_run()) {
            return false;
        }
        if (!matched_) {
            return mismatch("'", "end");
        }
        return true;
    }

private:
    char
    peek() const
    {
        return at_ < format_.size() ? format_[at_] : '\0';
    }

    bool
    at_end() const
    {
        return at_ >= format_.size();
    }

    // Reads the decimal number at the cursor, saturating.
    std::int64_t
    read_number()
    {
        std::int64_t n = 0;
        while (!at_end() && is_digit(format_[at_])) {
            n = n > count_limit / 10
                    ? count_limit
                    : saturating_add(n * 10, format_[at_] - '0');
            ++at_;
        }
        return n;
    }

    bool
    step()
    {
        const char c = format_[at_];
        if (is_digit(c)) {
            count_ = read_number();
            return true;
        }
        ++at_;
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
                return item(format_[at_++], true, true);
            }
            return fail_character(Problem::unexpected_character, 'Z');
        case 's': return item('s', false, false);
        case 'x':
            if (!close_run()) {
                return false;
            }
            offset_ = saturating_add(offset_, count_);
            count_ = 1;
            return true;
        case ':':
            while (!at_end() && format_[at_] != ':') {
                ++at_;
            }
            if (at_end()) {
                return fail(Problem::unterminated_name);
            }
            ++at_;
            return true;
        case 'T': return open_struct();
        case '}':
            if (depth_ == 0) {
                return fail_character(Problem::unknown_character, c);
            }
            --depth_;
            return close_run();
        case '(': return shape();
        default:
            if (is_item_letter(c)) {
                return item(c, false, true);
            }
            return fail_character(Problem::unknown_character, c);
        }
    }

    bool
    item(char letter, bool complex, bool may_join)
    {
        if (may_join && has_run_ && run_.letter == letter &&
            run_.complex == complex && run_.mode == mode_ && !shape_mark_) {
            run_.count = saturating_add(run_.count, count_);
        }
        else {
            if (!close_run()) {
                return false;
            }
            run_ = Run{letter, complex, mode_, count_};
            has_run_ = true;
        }
        count_ = 1;
        return true;
    }

    bool
    open_struct()
    {
        if (peek() != '{') {
            return fail(Problem::expected_brace);
        }
        ++at_;
        if (!close_run()) {
            return false;
        }
        if (count_ != 1) {
            return fail(Problem::repeated_struct);
        }
        ++depth_;
        return true;
    }

    // "(" has been read: only the empty shape "()" describes a plain element.
    bool
    shape()
    {
        if (count_ != 1) {
            return fail(Problem::repeated_array);
        }
        if (!close_run()) {
            return false;
        }
        std::int64_t extents = 0;
        while (!at_end() && format_[at_] != ')') {
            if (!is_digit(format_[at_])) {
                return fail_character(Problem::unknown_character,
                                      format_[at_]);
            }
            read_number();
            ++extents;
            if (at_end()) {
                break;
            }
            if (format_[at_] == ',') {
                ++at_;
            }
            else if (format_[at_] != ')') {
                return fail_character(Problem::expected_comma, format_[at_]);
            }
        }
        if (extents != 0) {
            std::snprintf(error_->text, sizeof error_->text,
                          messages[int(Problem::array_dimensions)], 0,
                          static_cast<long long>(extents));
            return false;
        }
        if (at_end()) {
            return fail(Problem::unterminated_shape);
        }
        ++at_;
        shape_mark_ = true;
        count_ = 1;
        return true;
    }

    bool
    close_run()
    {
        if (!has_run_) {
            return true;
        }
        has_run_ = false;
        const char *description = describe_letter(run_.letter, run_.complex);
        if (matched_) {
            return mismatch("", description, "end", "");
        }
        const bool one_byte_unsigned =
            !run_.complex &&
            (run_.letter == 'B' || run_.letter == '?' || run_.letter == 'c');
        if (!one_byte_unsigned) {
            return mismatch("'", description);
        }
        if (offset_ != 0) {
            std::snprintf(error_->text, sizeof error_->text,
                          messages[int(Problem::field_offset)],
                          static_cast<long long>(offset_), 0);
            return false;
        }
        matched_ = true;
        offset_ = 1;
        if (run_.count != 1) {
            return mismatch("", description, "end", "");
        }
        return true;
    }

    // "expected 'element' but got <got>" (quote "'") or "expected end but
    // got <got>" (quote "", with the expected text given).
    bool
    mismatch(const char *quote, const char *got)
    {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.*s",
                      static_cast<int>(element_.size()), element_.data());
        return mismatch(quote, got, expected, quote);
    }

    bool
    mismatch(const char *open, const char *got, const char *expected,
             const char *close)
    {
        std::snprintf(error_->text, sizeof error_->text,
                      messages[int(Problem::dtype_mismatch)], open, expected,
                      close, got);
        return false;
    }

    bool
    fail(Problem problem)
    {
        std::snprintf(error_->text, sizeof error_->text, "%s",
                      messages[int(problem)]);
        return false;
    }

    // Messages that name one character of the format.  A byte above 0x7F is
    // shown as the code point of the same number, encoded in UTF-8.
    bool
    fail_character(Problem problem, char c)
    {
        const auto byte = static_cast<unsigned char>(c);
        char shown[3];
        if (byte < 0x80) {
            shown[0] = static_cast<char>(byte);
            shown[1] = '\0';
        }
        else {
            shown[0] = static_cast<char>(0xC0 | (byte >> 6));
            shown[1] = static_cast<char>(0x80 | (byte & 0x3F));
            shown[2] = '\0';
        }
        if (byte == 0) {
            // A NUL inside a length-delimited string: show it escaped.
            std::snprintf(error_->text, sizeof error_->text,
                          messages[int(problem)], "\\x00");
            return false;
        }
        std::snprintf(error_->text, sizeof error_->text,
                      messages[int(problem)], shown);
        return false;
    }

    std::string_view format_;
    std::string_view element_;
    FormatError *error_;
    std::size_t at_ = 0;
    char mode_ = '@';
    std::int64_t count_ = 1;
    bool has_run_ = false;
    Run run_{};
    std::int64_t offset_ = 0;
    bool matched_ = false;
    bool shape_mark_ = false;
    int depth_ = 0;
};

}  // namespace

bool
check_pixel_format(std::string_view format, std::string_view element_name,
                   FormatError *error)
{
    // Nearly every exporter gives plain "B": answered without starting the
    // machine, which reaches the same verdict.
    if (format == "B") {
        return true;
    }
    return FormatChecker(format, element_name, error).check();
}

bool
check_buffer_format(const char *format, std::string_view element_name,
                    FormatError *error)
{
    return format == nullptr ||
           check_pixel_format(format, element_name, error);
}

}  // namespace tessmora
