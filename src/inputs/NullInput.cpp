/*
 * Saves only its Type key; Clone returns a fresh null input, copying no base fields.
 */
#include "inputs/NullInput.h"

namespace vantorel {

void TNullInput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TNullInput");
}

std::unique_ptr<TInputBase> TNullInput::Clone() const {
    return std::make_unique<TNullInput>();
}

} // namespace vantorel
