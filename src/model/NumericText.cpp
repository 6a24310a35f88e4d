#include "model/NumericText.h"

#include <string>

#include "support/Regional.h"
#include "support/Text.h"

namespace vantorel {

bool IsNumericText(std::string_view text, long double* value) {
    const char sep = DecimalSeparator();
    std::string t(text);
    for (char& c : t)
        if (c == '.' || c == ',') c = sep;
    // Whole numbers may lead with blanks, as a plain integer read does.
    size_t lead = 0;
    while (lead < t.size() && t[lead] == ' ') ++lead;
    if (auto n = ParseInteger(std::string_view(t).substr(lead))) {
        if (value) *value = (long double)*n;
        return true;
    }
    if (auto f = ParseFloat(t, sep)) {
        if (value) *value = *f;
        return true;
    }
    return false;
}

}  // namespace vantorel
