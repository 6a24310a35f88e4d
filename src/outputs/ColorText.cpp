/*
 * Converts colours to and from text. Parsing takes one to eight hex digits of either case, four
 * bits for each digit, so "FF" reads as 0x000000FF. Any other text raises LoadError, naming the
 * section and key.
 */
#include "outputs/ColorText.h"

#include <cstdio>

#include "model/MeterAssembly.h"

namespace vantorel {

TColor32 ParseColorText(const std::string& text, const std::string& where) {
    uint64_t v = 0;
    bool ok = !text.empty() && text.size() <= 8;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else {
            ok = false;
            break;
        }
        v = v << 4 | uint64_t(d);
    }
    if (!ok) throw LoadError("'" + text + "' is not a valid colour (AARRGGBB) in " + where);
    return TColor32(v);
}

TColor32 ReadColor(const TCustomIniFile& ini, const std::string& section, const std::string& key,
                   const std::string& defaultText) {
    return ParseColorText(ini.ReadString(section, key, defaultText), "[" + section + "] " + key);
}

std::string ColorText(TColor32 color) {
    char buf[9];
    // %08X pads with zeros to eight upper-case digits, so ParseColorText can read back every
    // colour written here.
    snprintf(buf, sizeof buf, "%08X", unsigned(color));
    return buf;
}

}  // namespace vantorel
