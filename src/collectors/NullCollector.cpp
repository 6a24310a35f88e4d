/*
 * Only the class name is saved, since the source has no settings; a clone is a new default
 * instance.
 */
#include "collectors/NullCollector.h"

namespace vantorel {

void TNullCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
}

std::unique_ptr<TSourceBase> TNullCollector::Clone() const {
    return std::make_unique<TNullCollector>();
}

} // namespace vantorel
