// The format check, driven directly: which strings pass, the message of
// each that fails, and that degenerate strings stay cheap.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <string>

#include "buffer_format.h"

namespace {

using tessmora::check_buffer_format;
using tessmora::check_pixel_format;
using tessmora::FormatError;

struct Case {
    const char *format;
    const char *message;  // nullptr: the format passes
};

std::string
check(std::string_view format, std::string_view element = "unsigned char")
{
    FormatError error{};
    return check_pixel_format(format, element, &error) ? "" : error.text;
}

constexpr const char *end_expected =
    "Buffer dtype mismatch, expected end but got 'unsigned char'";
constexpr const char *element_expected =
    "Buffer dtype mismatch, expected 'unsigned char' but got end";

const Case cases[] = {
    {"B", nullptr},
    {"?", nullptr},
    {"c", nullptr},
    {"<B", nullptr},
    {"=B", nullptr},
    {"@B", nullptr},
    {"^B", nullptr},
    {" B", nullptr},
    {"\n\rB \n", nullptr},
    {"1B", nullptr},
    {"T{B:v:}", nullptr},
    {"T{T{B}}", nullptr},
    {"1T{B}", nullptr},
    {"Bx", nullptr},
    {"B3x", nullptr},
    {"()B", nullptr},
    {"B0B", nullptr},  // one run of one item
    {"T{B", nullptr},  // the end of the string closes an open body
    {"B:name:", nullptr},
    {"T{:a:B:b:}", nullptr},
    {">B", "Big-endian buffer not supported on little-endian compiler"},
    {"!B", "Big-endian buffer not supported on little-endian compiler"},
    {"B>", "Big-endian buffer not supported on little-endian compiler"},
    {"2B", end_expected},
    {"BB", end_expected},
    {"0B", end_expected},
    {"B<B", end_expected},
    {"()B0B", end_expected},        // after "()" no item joins a run: two runs
    {"4294967297B", end_expected},  // counts saturate, never wrap to 1
    {"", element_expected},
    {"x", element_expected},
    {"  ", element_expected},
    {"T{}", element_expected},
    {"xB", "Buffer dtype mismatch; next field is at offset 1 but 0 expected"},
    {"12xB",
     "Buffer dtype mismatch; next field is at offset 12 but 0 expected"},
    {"b", "Buffer dtype mismatch, expected 'unsigned char' but got "
          "'signed char'"},
    {"H", "Buffer dtype mismatch, expected 'unsigned char' but got "
          "'unsigned short'"},
    {"s", "Buffer dtype mismatch, expected 'unsigned char' but got a string"},
    {"p", "Buffer dtype mismatch, expected 'unsigned char' but got a string"},
    {"O", "Buffer dtype mismatch, expected 'unsigned char' but got Python "
          "object"},
    {"Zf", "Buffer dtype mismatch, expected 'unsigned char' but got "
           "'complex float'"},
    {"Zd", "Buffer dtype mismatch, expected 'unsigned char' but got "
           "'complex double'"},
    {"Zg", "Buffer dtype mismatch, expected 'unsigned char' but got "
           "'complex long double'"},
    {"g", "Buffer dtype mismatch, expected 'unsigned char' but got "
          "'long double'"},
    {"Bi", "Buffer dtype mismatch, expected end but got 'int'"},
    {"Bs", "Buffer dtype mismatch, expected end but got a string"},
    {"ZB", "Unexpected format string character: 'Z'"},
    {"Z", "Unexpected format string character: 'Z'"},
    {"TB", "Buffer acquisition: Expected '{' after 'T'"},
    {"T", "Buffer acquisition: Expected '{' after 'T'"},
    {"2(", "Cannot handle repeated arrays in format string"},
    {"(2)B", "Expected 0 dimension(s), got 1"},
    {"(2,3)B", "Expected 0 dimension(s), got 2"},
    {"(2", "Expected 0 dimension(s), got 1"},
    {"(", "Unexpected end of format string, expected ')'"},
    {"(2x)", "Expected a comma in format string, got 'x'"},
    {"(,)", "Does not understand character buffer dtype format string (',')"},
    {"( )", "Does not understand character buffer dtype format string (' ')"},
    {"\tB", "Does not understand character buffer dtype format string ('\t')"},
    {"e", "Does not understand character buffer dtype format string ('e')"},
    {"}", "Does not understand character buffer dtype format string ('}')"},
    {"B}", "Does not understand character buffer dtype format string ('}')"},
    {"B:name", "Unexpected end of format string, expected ':'"},
    {"2T{B}", "Cannot handle repeated structs in format string"},
    {"0T{B}", "Cannot handle repeated structs in format string"},
};

class FormatCase : public testing::TestWithParam<Case> {};

TEST_P(FormatCase, PassesOrNamesTheFault)
{
    const Case &c = GetParam();
    EXPECT_EQ(check(c.format), c.message ? c.message : "") << c.format;
}

// Names made of the case's place and its format, letters and digits kept and
// every other character by its code: a name that stays the same from build
// to build, where the default printer would show the pointers' bytes.
std::string
case_name(const testing::TestParamInfo<Case> &info)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = std::to_string(info.index) + "_";
    for (const char *p = info.param.format; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) != 0) {
            name += static_cast<char>(c);
        }
        else {
            name += {'_', 'x', hex[c >> 4], hex[c & 15]};
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatCase, testing::ValuesIn(cases),
                         case_name);

TEST(Format, ElementNameAppearsInMismatches)
{
    EXPECT_EQ(check("b", "const unsigned char"),
              "Buffer dtype mismatch, expected 'const unsigned char' but got "
              "'signed char'");
    EXPECT_EQ(check("", "const unsigned char"),
              "Buffer dtype mismatch, expected 'const unsigned char' but got "
              "end");
}

TEST(Format, BufferRecordFormatIsCheckedAndNullMeansBytes)
{
    FormatError error{};
    EXPECT_TRUE(check_buffer_format(nullptr, "unsigned char", &error));
    EXPECT_TRUE(check_buffer_format("B", "unsigned char", &error));
    EXPECT_TRUE(check_buffer_format("<B", "unsigned char", &error));
    EXPECT_FALSE(check_buffer_format("", "unsigned char", &error));
    EXPECT_STREQ(error.text, element_expected);
    EXPECT_FALSE(check_buffer_format("BB", "const unsigned char", &error));
    EXPECT_STREQ(error.text, end_expected);
}

TEST(Format, ByteAboveAsciiIsNamedAsItsCodePoint)
{
    EXPECT_EQ(check("\xe9"),
              "Does not understand character buffer dtype format string "
              "('\xc3\xa9')");
}

TEST(Format, ReadsNothingPastTheView)
{
    // Each prefix is checked as its own string: what follows must not count.
    const std::string text = "T{B:name:}";
    for (std::size_t n = 0; n <= text.size(); ++n) {
        const std::string_view prefix(text.data(), n);
        check(prefix);  // must neither crash nor read text[n]
    }
    EXPECT_EQ(check(std::string_view("B:x:", 3)),
              "Unexpected end of format string, expected ':'");
    EXPECT_EQ(check(std::string_view("(2)", 2)),
              "Expected 0 dimension(s), got 1");
}

TEST(Format, DegenerateStringsStayCheap)
{
    // Deep nesting and long runs: the check reads each character once, so
    // these finish at once (the test's timeout catches a regression).
    std::string nested;
    for (int i = 0; i < 200000; ++i) {
        nested += "T{";
    }
    nested += "B";
    std::string pads = "B";
    for (int i = 0; i < 200000; ++i) {
        pads += "99999999999999999999x";
    }
    EXPECT_EQ(check(nested), "");
    EXPECT_EQ(check(pads), "");
}

}  // namespace

// The draws of a glyph atlas: four-byte signed integers in this machine's
// byte order, whichever letter and mark NumPy or a memoryview gives them.
TEST(Format, Int32FormatsAreThoseOfFourByteNativeIntegers)
{
    using tessmora::is_int32_format;
    constexpr bool long_is_four_bytes = sizeof(long) == 4;
    constexpr bool little_endian = std::endian::native == std::endian::little;
    for (const char *format : {"i", "@i", "=i", "=l"}) {
        EXPECT_TRUE(is_int32_format(format)) << format;
    }
    EXPECT_EQ(is_int32_format("l"), long_is_four_bytes);
    EXPECT_EQ(is_int32_format("@l"), long_is_four_bytes);
    EXPECT_EQ(is_int32_format("<i"), little_endian);
    EXPECT_EQ(is_int32_format("<l"), little_endian);
    EXPECT_EQ(is_int32_format(">i"), !little_endian);
    EXPECT_EQ(is_int32_format("!i"), !little_endian);
    for (const char *format : {"", "I", "q", "h", "f", "B", "ii", "1i", "i ",
                               " i", "<<i", "^i", "T{i}", "@", "<"}) {
        EXPECT_FALSE(is_int32_format(format)) << '"' << format << '"';
    }
    EXPECT_FALSE(is_int32_format(nullptr));
}
