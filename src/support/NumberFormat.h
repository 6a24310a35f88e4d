#pragma once
// Number texts as meters show them.
#include <string>

namespace vantorel {

// Shortest general form with up to `precision` significant digits: fixed notation unless the
// decimal exponent is below -5 or the integer part needs more than `precision` digits, then
// "1.5E20" / "1E-7". No thousands separators. Decimal separator: the process-wide one.
std::string FloatToStr(long double v, int precision = 15);
std::string FloatToStr(long double v, int precision, char decimalSeparator);

// Fixed notation with exactly `decimals` decimals (0-18), optionally with thousands
// separators; separators default to the process-wide ones.
std::string FormatFixed(long double v, int decimals, bool thousands);
std::string FormatFixed(long double v, int decimals, bool thousands, char decimalSeparator,
                        char thousandSeparator);

}  // namespace vantorel
