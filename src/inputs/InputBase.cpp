/*
 * Writes and reads the State flag every input shares under the key "State"; a missing key keeps
 * the current value.
 */
#include "inputs/InputBase.h"

namespace vantorel {

void TInputBase::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteBool(section, "State", State);
}

void TInputBase::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    State = ini.ReadBool(section, "State", State);
}

} // namespace vantorel
