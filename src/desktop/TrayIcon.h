#pragma once
// The client's icon in the notification area: left click hides and pauses or shows and
// resumes, right click opens the tray menu built from the menu model, the hint names the
// instance and its config, and balloons become desktop notifications.
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

#include "client/TrayMenu.h"


class QSystemTrayIcon;

namespace vantorel {

class QtHostBase;

// The built-in icon in the sizes trays ask for.
QIcon BuiltInIcon();
// An icon file of the config (TrayIcon, TrayHideIcon) through the project's icon decoder:
// empty, "MAINICON" and "OLDICON" give the built-in icon; a relative name is taken from the
// install folder. A file that cannot be read gives a null icon.
QIcon LoadTrayIconFile(const std::string& name);
// The hint: three lines while visible, the first saying "(hidden)" while hidden.
std::string TrayHint(const std::string& instance, const std::string& config, bool visible);

class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(QtHostBase& window, TrayServices services);
    ~TrayIcon() override;

    TTrayMenu& Model() { return *model_; }
    QSystemTrayIcon& Icon() { return *icon_; }
    // The menu as last opened (nullptr before the first opening).
    QMenu* Menu() const { return menu_; }

    void SetShown(bool shown);
    // The window was shown or hidden: icon and hint follow.
    void WindowVisibilityChanged(bool visible);
    // After every config load: icon files, hint, visibility from the config.
    void ConfigLoaded();
    // Left click.
    void ToggleWindow();
    // Right click: prepares the model and opens the menu at `pos` (screen coordinates).
    void OpenMenu(const QPoint& pos);
    // Builds a fresh QMenu from the model (also for tests).
    QMenu* BuildMenu();
    // A desktop notification where one can be shown, else the tray's own message; title cut
    // to 63 characters, text to 255, shown for 10 seconds.
    void Balloon(const std::string& title, const std::string& text, bool error);

private:
    void Refresh();

    QtHostBase& window_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<TTrayMenu> model_;
    QPointer<QMenu> menu_;
    unsigned generation_ = 0;
    QIcon shownIcon_;
    QIcon hiddenIcon_;
};

}  // namespace vantorel
