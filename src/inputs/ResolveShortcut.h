#pragma once
// Shortcuts: `.desktop` launchers stand for them here.
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantorel {

class ShortcutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when the extension (after the last full stop, with no separator or colon after it)
// names a shortcut: ".lnk" or ".desktop", in any case.
bool IsShortcutPath(std::string_view path);

// What a shortcut stands for: a launcher's program (the first word of Exec, searched in PATH,
// without the arguments or the working folder) or a link launcher's URL. Windows ".lnk" files
// cannot be read here. Throws ShortcutError when the file cannot be loaded or resolved.
std::string ResolveShortcut(const std::string& path);

} // namespace vantorel
