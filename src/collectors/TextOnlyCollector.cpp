/*
 * Saves, copies and describes a source with no settings of its own, whose value is always empty.
 */
#include "collectors/TextOnlyCollector.h"

namespace vantorel {

// The type name is the only entry written, as there is nothing else to restore.
void TTextOnlyCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
}

std::unique_ptr<TSourceBase> TTextOnlyCollector::Clone() const {
    return std::make_unique<TTextOnlyCollector>();
}

std::string TTextOnlyCollector::GetXmlDescription() {
    return TSourceBase::GetXmlDescription() + "<TEXTOUTPUT />";
}

} // namespace vantorel
