/*
 * Default source behaviour: applying DefaultText as a text output's format, and an XML fragment
 * around GetValue().
 */
#include "model/SourceBase.h"

namespace vantorel {

void TSourceBase::ApplyDefaultText(TTextOutputContract& textOutput) {
    textOutput.SetFormatText(DefaultText());
}

std::string TSourceBase::GetXmlDescription() {
    return "<SOURCE>\r\n<FORMATTEXT>\r\n" + GetValue() + "</FORMATTEXT>\r\n";
}

}  // namespace vantorel
