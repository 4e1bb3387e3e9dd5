/*
 * Covers the formatting of configured texts with typed arguments, where the text itself may hold
 * anything. Accepted conversions are %S for a text, %f or %.Nf with one digit for a number, and %%
 * for a percent sign. If any conversion is unknown, of the wrong type or without an argument, the
 * whole text comes back unchanged. Number output is compared with the host's snprintf over fixed
 * and generated values.
 */
#include "base/configured_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace {

// Copies each char to one unit without decoding, so it is right for ASCII only, which is what
// printf yields here.
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Makes trace labels; units outside ASCII become '?', so the result must not be used for
// comparisons.
std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) out.push_back(unit < 0x80 ? char(unit) : '?');
  return out;
}

// Arguments are used up from left to right. In "%%S" the two percent signs are taken first, which
// leaves a plain "S" and the argument unused. Exact ties go to the even digit: 2.5 gives "2" and
// -0.25 gives "-0.2".
TEST(ConfiguredFormat, DesignedTexts) {
  struct {
    const char16_t* format;
    std::vector<FormatArgument> arguments;
    const char16_t* expected;
  } cases[] = {
      {u"%.2f MB of %.2f MB (%.1f%%)", {numberArgument(1.5), numberArgument(10), numberArgument(15)},
       u"1.50 MB of 10.00 MB (15.0%)"},
      {u"%.2f MB of %.2f MB (%.1f%%) at %.1f kb/s",
       {numberArgument(0.25), numberArgument(12.5), numberArgument(2), numberArgument(305.46)},
       u"0.25 MB of 12.50 MB (2.0%) at 305.5 kb/s"},
      {u"No %S-bit Java found.", {textArgument(u"32")}, u"No 32-bit Java found."},
      {u"Kein %S-Bit-Java gefunden \u00e4\u4e2d", {textArgument(u"32")}, u"Kein 32-Bit-Java gefunden \u00e4\u4e2d"},
      {u"%S", {textArgument(u"\u00e9\u00e8")}, u"\u00e9\u00e8"},
      {u"plain", {}, u"plain"},
      {u"plain", {textArgument(u"32")}, u"plain"},  // an unused argument is left over
      {u"", {}, u""},
      {u"100%%", {}, u"100%"},
      {u"%%S", {textArgument(u"32")}, u"%S"},
      {u"%f", {numberArgument(1.0 / 3)}, u"0.333333"},
      {u"%.0f|%.9f", {numberArgument(2.5), numberArgument(0.1)}, u"2|0.100000000"},
      {u"%S then %.1f", {textArgument(u"a"), numberArgument(-0.25)}, u"a then -0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.format));
    EXPECT_EQ(formatConfigured(c.format, c.arguments), std::u16string(c.expected));
  }
}

// Anything but the designed conversions leaves the text as written: it never
// reaches a formatting function.
TEST(ConfiguredFormat, OtherTextsShownAsWritten) {
  // The cases hold references to these vectors, so they must be named objects that outlive the
  // table.
  const std::vector<FormatArgument> oneText{textArgument(u"32")};
  const std::vector<FormatArgument> fourNumbers{numberArgument(1), numberArgument(2), numberArgument(3),
                                                numberArgument(4)};
  struct {
    const char16_t* format;
    const std::vector<FormatArgument>& arguments;
  } cases[] = {
      {u"%n", oneText},
      {u"x %s y", oneText},
      {u"%S and %S", oneText},
      {u"%S %n", oneText},
      {u"%d", oneText},
      {u"%ls", oneText},
      {u"%x%S", oneText},
      {u"%5S", oneText},
      {u"%-S", oneText},
      {u"%f", oneText},           // a number wanted, a text given
      {u"%S", fourNumbers},       // a text wanted, a number given
      {u"trailing %", oneText},
      {u"%", oneText},
      {u"%.2f %.2f %.1f%% %.1f %.1f", fourNumbers},  // one argument too few
      {u"%.10f", fourNumbers},
      {u"%.f", fourNumbers},
      {u"%.2", fourNumbers},
      {u"%.2g", fourNumbers},
      {u"%10.2f", fourNumbers},
      {u"%lf", fourNumbers},
      {u"%.2f%p", fourNumbers},
      {u"%.2f %e", fourNumbers},
      {u"%F", fourNumbers},
      {u"%*f", fourNumbers},
      {u"%1$S", oneText},
  };
  // The result is all or nothing: "%S %n" keeps its %S although an argument for it is there.
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.format));
    EXPECT_EQ(formatConfigured(c.format, c.arguments), std::u16string(c.format));
  }
}

// Fixed notation agrees with the host's correctly rounding printf digit for digit.
TEST(ConfiguredFormat, NumbersAsPrintfShowsThem) {
  // Many of these sit at or near a rounding edge. 0.125 is stored exactly and is a true tie at two
  // digits, while 2.675 is stored slightly below its written value and gives 2.67. The largest
  // double and the smallest subnormal test the extremes of length and scale.
  std::vector<double> numbers = {0.0,     -0.0,    0.5,      1.5,      2.5,       0.125,    0.375,   1.005,
                                 2.675,   1e-7,    9.9999995, 99.95,   1234567.8949999999, 1e15, 1e22,
                                 1.7976931348623157e308, DBL_MIN, 4.9406564584124654e-324, -3.14159,
                                 1048575.0 / 1048576, 0.05, 0.15, 0.45, 123.456, 5e-10, 4.99999999e-10,
                                 15.0, 100.0, 12345.678};
  // The fixed seed makes a failing number come up again on the next run.
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  for (int i = 0; i < 300; ++i) numbers.push_back(spread(random));
  // Scaling by powers of two from -100 to 99 reaches magnitudes that the even spread would hardly
  // ever produce.
  for (int i = 0; i < 100; ++i) numbers.push_back(std::ldexp(spread(random), int(random() % 200) - 100));
  for (double number : numbers) {
    for (int precision = 0; precision <= 9; ++precision) {
      char format[8];
      // Precision 2 builds "%.2f"; the same text then goes to both formatters.
      std::snprintf(format, sizeof format, "%%.%df", precision);
      // The largest double has 309 digits before the point; with the point, nine decimals and the
      // terminator that makes 320, within the 400.
      std::vector<char> expected(400);
      std::snprintf(expected.data(), expected.size(), format, number);
      SCOPED_TRACE(std::string(format) + " of " + expected.data());
      EXPECT_EQ(formatConfigured(widen(format), {numberArgument(number)}), widen(expected.data()));
    }
    // Without a precision both sides must use six decimals.
    std::vector<char> expected(400);
    std::snprintf(expected.data(), expected.size(), "%f", number);
    EXPECT_EQ(formatConfigured(u"%f", {numberArgument(number)}), widen(expected.data()));
  }
}

// These have no digits to round, so the precision has no effect on them; negative infinity keeps
// its sign.
TEST(ConfiguredFormat, NotANumberAndInfinity) {
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(formatConfigured(u"%.1f", {numberArgument(infinity)}), u"inf");
  EXPECT_EQ(formatConfigured(u"%.1f", {numberArgument(-infinity)}), u"-inf");
  EXPECT_EQ(formatConfigured(u"%.1f", {numberArgument(std::nan(""))}), u"nan");
}

}  // namespace
