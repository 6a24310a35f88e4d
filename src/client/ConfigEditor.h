#pragma once
// "Edit Config File...": the config editor program from the install folder ("Designer", or
// "Designer.exe" started through its own "#!" line), given Configs/<config file name> when that
// file exists. Without the program the config opens in the desktop's editor for it (xdg-open);
// terminal editors from $VISUAL or $EDITOR are no use to a program without a terminal.
#include <string>

namespace vantorel {

enum class EditOutcome {
    StartedDesigner, // with the config, or without one when it does not exist
    OpenedConfig,    // in the desktop's editor
    NothingToEdit,   // no editor program and no config file
    Failed,          // a program could not be started; see the error text
};

// installFolder ends in "/"; configFileName is relative to its Configs folder.
EditOutcome EditConfig(const std::string& installFolder, const std::string& configFileName,
                       std::string* error = nullptr);

} // namespace vantorel
