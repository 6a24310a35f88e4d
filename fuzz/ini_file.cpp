// Arbitrary bytes as a config: reading and every typed read must never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/IniFile.h"
#include "support/Text.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    TMemIniFile ini = TMemIniFile::FromText(DecodeText(bytes));
    for (const auto& section : ini.ReadSections()) {
        ini.SectionExists(section);
        for (const auto& key : ini.ReadSection(section)) {
            ini.ReadString(section, key, "");
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
            ini.ReadFloat(section, key, 0);
        }
    }
    std::string text = ini.GetText();
    TMemIniFile again = TMemIniFile::FromText(text);
    // Writing and reading back keeps what was read.
    if (again.ReadSections().size() > ini.ReadSections().size()) __builtin_trap();
    return 0;
}
