#pragma once
// Colours in configs: eight hexadecimal digits AARRGGBB ("FF0000FF" is opaque blue).
#include <string>

#include "graphics/Color32.h"
#include "support/IniFile.h"

namespace vantorel {

// Raises LoadError for a text that is not a hexadecimal number: a bad colour ends the load.
TColor32 ReadColor(const TCustomIniFile& ini, const std::string& section, const std::string& key,
                   const std::string& defaultText);
TColor32 ParseColorText(const std::string& text, const std::string& where);
// Exactly eight upper-case digits.
std::string ColorText(TColor32 color);

}  // namespace vantorel
