#pragma once
// The tray menu as data: the whole tree with its captions, access keys, separators, marks and
// radio groups, the config and language submenus rebuilt each time it opens, and what every
// item does to the client. A toolkit menu is built from Root() when the menu opens.
#include <functional>
#include <map>
#include <string>

#include "client/ClientWindow.h"
#include "client/MenuItem.h"
#include "client/MessageHandler.h"

namespace vantorel {

class TCustomIniFile;

// What the menu asks of the desktop; each may be empty (the item then does nothing).
struct TrayServices {
    std::function<void(const std::string& folder)> OpenFolder;  // in the file browser
    std::function<void()> EditConfig;
    std::function<void()> InstanceManager;
    std::function<void()> CheckForUpdates;
    std::function<void()> About;
    std::function<void()> Exit;
    std::function<void()> CreateLanguage;
    // The start-up entry; true when it was written or removed.
    std::function<bool(bool on)> RunOnStartup;
    // After a language was chosen, for window texts outside the menu.
    std::function<void()> LanguageChanged;
};

class TTrayMenu {
public:
    // Component name of the client window in language files.
    static constexpr const char* kFormName = "ClientForm";

    TTrayMenu(TClientWindow& client, MessageHandler& messages, TrayServices services);

    TMenuItem& Root() { return root_; }
    // Before the menu opens: marks from the client's state, the client info captions, and the
    // config and language submenus rebuilt from the install folder.
    void Prepare();
    // Marks and info captions only.
    void SyncMarks();
    void BuildConfigMenu(TMenuItem& menu);
    void BuildLanguageMenu(TMenuItem& menu);
    // Captions from a language file (section ClientForm, keys ClientForm.<Name>.Caption);
    // missing or empty values leave the caption as it is.
    void Translate(const TCustomIniFile& language);
    // The config file name a config item stands for.
    static std::string ConfigPathOf(const TMenuItem& item);
    // The folder (relative to Configs, ending with a backslash, or empty) an item sits in.
    static std::string ConfigFolderOf(const TMenuItem& item);

    // Every component of the menu with its caption, for the language template.
    void ForEachItem(const std::function<void(const TMenuItem&)>& visit) const;

    std::string ConfigsFolder() const;
    // An item's caption without the value an info item shows after it.
    std::string BaseCaption(const TMenuItem& item) const;

private:
    void Build();
    void BuildPosition(TMenuItem& position);
    void BuildConfigSubmenu(TMenuItem& item, const std::string& folder, const std::string& rest);
    void AddOpenFolder(TMenuItem& menu);
    void ConfigFileSelected(TMenuItem& item);
    void SetMode(int mode);
    void SetOption(int option, bool on);

    TClientWindow& client_;
    MessageHandler& messages_;
    TrayServices services_;
    TMenuItem root_;
    // Captions of the info items before their values (translated like the others).
    std::map<std::string, std::string> infoBase_;
};

}  // namespace vantorel
