#pragma once
// "Create Language": the template a translator starts from, with every window text of the
// client window and its tray menu, and the message texts with their English defaults.
#include <string>

namespace vantorel {

class TCustomIniFile;
class TTrayMenu;

// Writes into `out`: section ClientForm with the window caption (when it differs from the
// component name) and ClientForm.<Name>.Caption of every named menu item (no separators, no
// empty captions, none equal to the name), and section Misc with the message
// keys and their defaults.
void WriteLanguageTemplate(TCustomIniFile& out, const TTrayMenu& menu, const std::string& windowCaption);
// Creates or extends the file `path`; false when it could not be written.
bool CreateLanguageFile(const std::string& path, const TTrayMenu& menu, const std::string& windowCaption);

}  // namespace vantorel
