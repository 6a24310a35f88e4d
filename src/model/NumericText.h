#pragma once
#include <string_view>

namespace vantorel {

// The numeric-text test: every "." and "," becomes the locale decimal separator, then the
// text is read as a whole number, else as a decimal number. The number goes to *value.
bool IsNumericText(std::string_view text, long double* value = nullptr);

}  // namespace vantorel
