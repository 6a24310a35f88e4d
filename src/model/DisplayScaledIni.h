#pragma once
// An output's section as the display sees it. A config gives its lengths in pixels of a 96 dpi
// screen; read through this view, the lengths of the output's section (rectangle, borders,
// spacings, offsets) come out in display pixels (DisplayScale), so every output type lays out
// at the display's scale without knowing of it. Other keys and sections read as written;
// writes go to the file underneath unchanged.
#include <string>

#include "support/IniFile.h"

namespace vantorel {

class TDisplayScaledIni : public TCustomIniFile {
public:
    // `type` is the output's class name, which decides the defaults of its lengths.
    TDisplayScaledIni(TCustomIniFile& base, std::string section, std::string type);

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const override;
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override;
    bool SectionExists(const std::string& section) const override;
    bool ValueExists(const std::string& section, const std::string& key) const override;
    std::vector<std::string> ReadSections() const override;
    std::vector<std::string> ReadSection(const std::string& section) const override;
    void EraseSection(const std::string& section) override;
    void DeleteKey(const std::string& section, const std::string& key) override;
    // The file underneath, for readers that need its name.
    const TCustomIniFile& Base() const { return base_; }

private:
    TCustomIniFile& base_;
    std::string section_;
    std::string type_;
};

} // namespace vantorel
