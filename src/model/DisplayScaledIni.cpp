/*
 * Wraps another ini file so that the length keys of one output section read as display pixels.
 * ReadString looks each key up in a table of lengths and scales what it finds with ScaleLength;
 * every other member forwards to the file underneath.
 */
#include "model/DisplayScaledIni.h"

#include "graphics/DisplayScale.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// The keys that are lengths in pixels, with the default an output takes when the key is
// missing (which is scaled too). `type` null: every output type.
struct LengthKey {
    const char* type;
    const char* key;
    int designedDefault;
};
// Keys with a null type apply to every output type; the typed rows add keys for one class, so
// LineWidth has a different default for TAnalogOutput and for TLineOutput.
constexpr LengthKey kLengthKeys[] = {
    {nullptr, "Left", 0},
    {nullptr, "Top", 0},
    {nullptr, "Right", 0},
    {nullptr, "Bottom", 0},
    {nullptr, "BorderWidth", 1},
    {nullptr, "GridX", 10},
    {nullptr, "GridY", 10},
    {nullptr, "ShadowXOffset", 2},
    {nullptr, "ShadowYOffset", 2},
    {"TTextOutput", "LineSpacing", 0},
    {"TTextOutput", "TabSize", 8},
    {"TTextOutput", "TextShadowXOffset", 1},
    {"TTextOutput", "TextShadowYOffset", 1},
    {"TTextOutput", "ScrollVerticalOffset", 1},
    // 0 is a hairline and stays one.
    {"TAnalogOutput", "LineWidth", 0},
    {"TLineOutput", "LineWidth", 1},
    // Pixels unless SplitByPercent says percent (handled below).
    {"TProgressbarOutput", "SplitSpacing", 0},
};

const LengthKey* FindLengthKey(const std::string& type, const std::string& key) {
    for (const auto& k : kLengthKeys)
        if ((k.type == nullptr || SameText(type, k.type)) && SameText(key, k.key)) return &k;
    return nullptr;
}

} // namespace

TDisplayScaledIni::TDisplayScaledIni(TCustomIniFile& base, std::string section, std::string type)
    : base_(base), section_(std::move(section)), type_(std::move(type)) {}

std::string TDisplayScaledIni::ReadString(const std::string& section, const std::string& key,
                                          const std::string& def) const {
    std::string value = base_.ReadString(section, key, def);
    // Only the section given at construction is scaled; the same key in another section reads raw.
    if (!SameText(section, section_)) return value;
    const LengthKey* length = FindLengthKey(type_, key);
    if (!length) return value;
    // SplitByPercent is read from the file underneath, and a split spacing given in percent is no
    // length.
    if (SameText(key, "SplitSpacing") && base_.ReadBool(section, "SplitByPercent", false))
        return value;
    // A missing or empty key gives the scaled designed default rather than the caller's def: a
    // missing BorderWidth reads as ScaleLength(1).
    if (!base_.ValueExists(section, key) || value.empty())
        return std::to_string(ScaleLength(length->designedDefault));
    auto n = ParseInteger(value);
    // Unreadable: the reader reports it and keeps its default.
    if (!n || *n < -1000000 || *n > 1000000) return value;
    // Only values within one million either way reach ScaleLength.
    return std::to_string(ScaleLength(int(*n)));
}

void TDisplayScaledIni::WriteString(const std::string& section, const std::string& key,
                                    const std::string& value) {
    base_.WriteString(section, key, value);
}
bool TDisplayScaledIni::SectionExists(const std::string& section) const {
    return base_.SectionExists(section);
}
bool TDisplayScaledIni::ValueExists(const std::string& section, const std::string& key) const {
    return base_.ValueExists(section, key);
}
std::vector<std::string> TDisplayScaledIni::ReadSections() const {
    return base_.ReadSections();
}
std::vector<std::string> TDisplayScaledIni::ReadSection(const std::string& section) const {
    return base_.ReadSection(section);
}
void TDisplayScaledIni::EraseSection(const std::string& section) {
    base_.EraseSection(section);
}
void TDisplayScaledIni::DeleteKey(const std::string& section, const std::string& key) {
    base_.DeleteKey(section, key);
}

} // namespace vantorel
