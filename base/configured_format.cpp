/*
 * Fills placeholders and prints doubles from their exact binary value with big-integer arithmetic.
 * formatConfigured walks the format once, taking arguments in order, and hands numbers to
 * fixedNotation. That splits the double into mantissa and exponent, multiplies by a power of ten,
 * divides by a power of two with rounding, and sets the point into the digits of the resulting
 * integer.
 */
#include "base/configured_format.h"

#include <cstdint>
#include <cstring>

namespace {

// An unsigned integer of any size, 32-bit limbs, least significant first.
using Limbs = std::vector<uint32_t>;

// An empty vector is zero too; the trimming below relies on that.
bool isZero(const Limbs& value) {
  for (uint32_t limb : value)
    if (limb) return false;
  return true;
}

// value = value * factor + addend
void multiplyAdd(Limbs& value, uint32_t factor, uint32_t addend) {
  uint64_t carry = addend;
  for (uint32_t& limb : value) {
    // Cannot overflow: (2^32 - 1)^2 plus a carry of at most 2^32 - 1 is still below 2^64.
    uint64_t product = uint64_t(limb) * factor + carry;
    limb = uint32_t(product);
    carry = product >> 32;
  }
  if (carry) value.push_back(uint32_t(carry));
}

// value = value / divisor; returns the remainder.
uint32_t divideSmall(Limbs& value, uint32_t divisor) {
  uint64_t remainder = 0;
  // Long division from the top limb down. The remainder stays below the divisor, so each quotient
  // fits one limb.
  for (size_t i = value.size(); i-- > 0;) {
    uint64_t current = (remainder << 32) | value[i];
    value[i] = uint32_t(current / divisor);
    remainder = current % divisor;
  }
  while (!value.empty() && value.back() == 0) value.pop_back();
  return uint32_t(remainder);
}

Limbs fromBits(uint64_t mantissa) {
  Limbs value{uint32_t(mantissa), uint32_t(mantissa >> 32)};
  while (!value.empty() && value.back() == 0) value.pop_back();
  return value;
}

void shiftLeft(Limbs& value, int bits) {
  for (int i = 0; i < bits; ++i) multiplyAdd(value, 2, 0);
}

// Takes its argument by value because the repeated division by ten uses it up; digits appear
// lowest first and are reversed at the end.
Utf16Text decimalDigits(Limbs value) {
  if (isZero(value)) return UTF16("0");
  Utf16Text reversed;
  while (!isZero(value)) reversed.push_back(Utf16Unit('0' + divideSmall(value, 10)));
  return Utf16Text(reversed.rbegin(), reversed.rend());
}

// The exact decimal value of `number` rounded to `precision` fraction digits,
// half to even, as a correctly rounding printf shows it: 0.125 with 2 gives
// "0.12", 1.005 (stored as 1.00499...) gives "1.00".
Utf16Text fixedNotation(double number, int precision) {
  uint64_t bits;
  std::memcpy(&bits, &number, sizeof bits);
  const bool negative = bits >> 63;
  const int exponentBits = int((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
  if (exponentBits == 0x7FF) {
    if (mantissa) return UTF16("nan");
    return negative ? UTF16("-inf") : UTF16("inf");
  }
  int exponent;  // number = mantissa * 2^exponent
  // Zero and subnormal numbers have no implied leading 1 bit and share the scale of the smallest
  // normal ones, 1 - 1075 = -1074.
  if (exponentBits == 0) {
    exponent = -1074;
  } else {
    mantissa |= uint64_t(1) << 52;
    // The bias 1023 plus 52, as the mantissa is read as a whole number: 1.5 is 3 * 2^51 with
    // exponent -52.
    exponent = exponentBits - 1075;
  }

  // Scaled = number * 10^precision as integer part plus a binary fraction
  // fractionNumerator / 2^fractionBits.
  Limbs scaled = fromBits(mantissa);
  // Example: 0.125 with precision 2 is 2^52 * 2^-55, scaled to 100 * 2^52. Shifting right by 55
  // leaves 12 with exactly one half cut off; 12 is even, so it stays and gives "0.12". 0.375
  // leaves 37 and a half, and odd 37 goes up to 38.
  for (int i = 0; i < precision; ++i) multiplyAdd(scaled, 10, 0);
  Limbs whole;
  bool roundUp = false;
  if (exponent >= 0) {
    shiftLeft(scaled, exponent);
    whole = scaled;
  } else {
    const int fractionBits = -exponent;
    // whole = scaled >> fractionBits; the bits shifted out decide the rounding.
    whole = scaled;
    bool aboveHalf = false, exactlyHalf = false;
    {
      // Inspect the shifted-out bits: the highest is the half bit.
      auto bitAt = [&](int index) -> bool {
        size_t limb = size_t(index) / 32;
        // Bits above the top limb read as 0, which happens when the number is much smaller than
        // one unit of the last digit.
        return limb < scaled.size() && ((scaled[limb] >> (index % 32)) & 1);
      };
      bool half = bitAt(fractionBits - 1);
      bool rest = false;
      for (int i = 0; i < fractionBits - 1 && !rest; ++i) rest = bitAt(i);
      aboveHalf = half && rest;
      exactlyHalf = half && !rest;
    }
    // Shift right by fractionBits.
    Limbs shifted;
    const size_t limbShift = size_t(fractionBits) / 32;
    const int bitShift = fractionBits % 32;
    for (size_t i = limbShift; i < whole.size(); ++i) {
      uint64_t low = whole[i] >> bitShift;
      // The upper bits of each result limb come from the limb above it.
      uint64_t high = (bitShift && i + 1 < whole.size()) ? (uint64_t(whole[i + 1]) << (32 - bitShift)) : 0;
      shifted.push_back(uint32_t(low | high));
    }
    while (!shifted.empty() && shifted.back() == 0) shifted.pop_back();
    whole = shifted;
    const bool odd = !whole.empty() && (whole[0] & 1);
    roundUp = aboveHalf || (exactlyHalf && odd);
  }
  if (roundUp) {
    if (whole.empty()) whole.push_back(0);
    multiplyAdd(whole, 1, 1);
  }

  Utf16Text digits = decimalDigits(whole);
  // Pads so that one digit remains before the point: 0.05 with precision 2 has the digits "5",
  // which become "005" and then "0.05".
  if (digits.size() <= size_t(precision)) digits.insert(0, size_t(precision) + 1 - digits.size(), '0');
  // The sign comes from the sign bit, so -0.001 with precision 2 shows as "-0.00".
  Utf16Text text = negative ? UTF16("-") : UTF16("");
  text += digits.substr(0, digits.size() - size_t(precision));
  if (precision > 0) {
    text += '.';
    text += digits.substr(digits.size() - size_t(precision));
  }
  return text;
}

}  // namespace

Utf16Text formatConfigured(const Utf16Text& format, const std::vector<FormatArgument>& arguments) {
  Utf16Text result;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      result.push_back(format[i]);
      continue;
    }
    if (i + 1 >= format.size()) return format;
    const Utf16Unit first = format[i + 1];
    if (first == '%') {
      result.push_back('%');
      ++i;
      continue;
    }
    FormatArgument::Kind wanted;
    int precision = 6;
    size_t length;  // characters of the conversion after the '%'
    if (first == 'S') {
      wanted = FormatArgument::Kind::Text;
      length = 1;
    } else if (first == 'f') {
      wanted = FormatArgument::Kind::Number;
      length = 1;
    } else if (first == '.' && i + 3 < format.size() && format[i + 2] >= '0' && format[i + 2] <= '9' &&
               format[i + 3] == 'f') {
      wanted = FormatArgument::Kind::Number;
      precision = int(format[i + 2] - '0');
      length = 3;
    } else {
      return format;
    }
    // Returns the untouched format, dropping what was already filled in. Arguments left over at
    // the end are no error.
    if (next >= arguments.size() || arguments[next].kind != wanted) return format;
    const FormatArgument& argument = arguments[next++];
    if (wanted == FormatArgument::Kind::Text)
      result += argument.text;
    else
      result += fixedNotation(argument.number, precision);
    // Moves to the conversion's last character; the loop's own increment steps past it.
    i += length;
  }
  return result;
}
