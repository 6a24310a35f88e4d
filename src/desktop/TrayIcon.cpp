/*
 * Drives the tray icon: icon loading, the hint text and the tray menu. Icons come from the
 * built-in resource or from an ICO file decoded into 32-bit images. TrayIcon maps clicks on the
 * system tray icon to hiding and pausing or showing and resuming the window. A right click
 * rebuilds a QMenu from the menu model on every opening. A generation counter turns actions of any
 * older menu into no-ops. Balloons go to a desktop notification first, and to the tray's own
 * message when that cannot be shown.
 */
#include "desktop/TrayIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "desktop/DesktopNotification.h"
#include "desktop/QtHostBase.h"
#include "graphics/IcoDecoder.h"
#include "platform/Shell.h"
#include "support/InstallFolder.h"
#include "support/Language.h"
#include "support/Text.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is called from this global-scope
// helper.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace vantorel {

QIcon BuiltInIcon() {
    // Built once on first use, after the resources are registered, and shared by every later call.
    static const QIcon icon = [] {
        InitIconResources();
        QIcon result;
        // One PNG per size, so the tray can choose the closest match.
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            result.addFile(QStringLiteral(":/vantorel/icons/%1/vantorel.png").arg(size), QSize(size, size));
        return result;
    }();
    return icon;
}

QIcon LoadTrayIconFile(const std::string& name) {
    // These names stand for the built-in icon rather than a file.
    if (name.empty() || SameText(name, "MAINICON") || SameText(name, "OLDICON")) return BuiltInIcon();
    std::string path = NativePath(name);
    // Absolute when the native path starts with '/', or the name has a drive colon at index 1 or
    // starts with two backslashes; e.g. "icons/tray.ico" becomes the install folder plus that
    // path.
    const bool absolute = !path.empty() && (path[0] == '/' || (name.size() >= 2 && name[1] == ':') ||
                                            name.rfind("\\\\", 0) == 0);
    if (!absolute) path = InstallFolder() + path;
    std::ifstream in(path, std::ios::binary);
    // An unreadable or undecodable file gives a null QIcon, not the built-in one.
    if (!in) return {};
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TBitmap32Collection images;
    if (!DecodeIco(data, images)) return {};
    QIcon icon;
    for (const TBitmap32& image : images) {
        // Empty frames are skipped; the rest become one pixmap each of the icon.
        if (image.Width() <= 0 || image.Height() <= 0) continue;
        // The decoder gives straight-alpha 0xAARRGGBB words, QImage's ARGB32.
        QImage q(image.Width(), image.Height(), QImage::Format_ARGB32);
        // Copied row by row, width × 4 bytes each, since the two images may differ in row stride.
        for (int y = 0; y < image.Height(); ++y)
            memcpy(q.scanLine(y), image.ScanLine(y), size_t(image.Width()) * 4);
        icon.addPixmap(QPixmap::fromImage(q));
    }
    return icon;
}

std::string TrayHint(const std::string& instance, const std::string& config, bool visible) {
    return std::string(visible ? "Vantorel Client" : "Vantorel Client (hidden)") + "\n" +
           Translate("Instance Name", "InstanceName") + ": '" + instance + "'\n" +
           Translate("Config Name", "ConfigName") + ": '" + config + "'";
}

TrayIcon::TrayIcon(QtHostBase& window, TrayServices services) : window_(window) {
    icon_ = std::make_unique<QSystemTrayIcon>();
    model_ = std::make_unique<TTrayMenu>(window.Client(), window.Messages(), std::move(services));
    // Both states use the built-in icon until ConfigLoaded reads the config's files.
    shownIcon_ = hiddenIcon_ = BuiltInIcon();
    icon_->setIcon(shownIcon_);
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // A second click soon after the first comes as a double click: it toggles too.
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) ToggleWindow();
        else if (why == QSystemTrayIcon::Context) OpenMenu(QCursor::pos());
    });
    // The model's captions are translated before the first Refresh writes the hint.
    if (auto language = LoadedLanguage()) model_->Translate(*language);
    Refresh();
}

TrayIcon::~TrayIcon() {
    // A newer generation makes every action lambda still queued from an older menu do nothing.
    ++generation_;
    // The menu has no parent, so it is deleted here; QPointer is null when it is already gone, and
    // deleting null does nothing.
    delete menu_.data();
}

void TrayIcon::SetShown(bool shown) { icon_->setVisible(shown); }

void TrayIcon::Refresh() {
    const bool visible = window_.IsVisible();
    icon_->setIcon(visible ? shownIcon_ : hiddenIcon_);
    icon_->setToolTip(QString::fromStdString(
        TrayHint(window_.Client().InstanceName(), window_.Client().ConfigFileName(), visible)));
}

void TrayIcon::WindowVisibilityChanged(bool) { Refresh(); }

void TrayIcon::ConfigLoaded() {
    const ProjectSettings& project = window_.Client().Project;
    // Either file may give a null icon, which Refresh then sets as it is.
    shownIcon_ = LoadTrayIconFile(project.TrayIcon);
    hiddenIcon_ = LoadTrayIconFile(project.TrayHideIcon);
    model_->SyncMarks();
    Refresh();
}

void TrayIcon::ToggleWindow() {
    TClientWindow& client = window_.Client();
    // The pause mark stays as it is: hiding pauses without it.
    // Full-screen hiding leaves a window the user hid alone, and does not show it again.
    client.Modes.HiddenByUser = window_.IsVisible();
    if (window_.IsVisible()) {
        client.SetPaused(true);
        window_.SetVisible(false);
    } else {
        client.SetPaused(false);
        window_.SetVisible(true);
    }
    Refresh();
}

QMenu* TrayIcon::BuildMenu() {
    // The language a client starts with is loaded after the icon was made.
    if (auto language = LoadedLanguage()) model_->Translate(*language);
    // The previous menu is closed and deleted later, as it may still be delivering its own events.
    if (menu_) {
        menu_->hide();
        menu_->deleteLater();
    }
    // Captured by every action of this menu; any later build or the destructor makes them stale.
    const unsigned generation = ++generation_;
    // A std::function is needed so the lambda can call itself for submenus.
    std::function<void(QMenu*, TMenuItem&)> fill = [&](QMenu* menu, TMenuItem& parent) {
        // Radio items of one group under this parent: an exclusive group draws them as radio
        // items. The model keeps the marks; the menu is rebuilt before it opens again.
        std::map<int, QActionGroup*> groups;
        for (const auto& child : parent.Items()) {
            TMenuItem* item = child.get();
            if (!item->Visible) continue;
            if (item->ItemKind == TMenuItem::Kind::Separator) {
                menu->addSeparator();
                continue;
            }
            QAction* action;
            // A Command item stays a plain action even with children; any other kind with children
            // becomes a submenu.
            if (item->ItemKind == TMenuItem::Kind::Submenu ||
                (!item->Items().empty() && item->ItemKind != TMenuItem::Kind::Command)) {
                QMenu* sub = menu->addMenu(QString::fromStdString(item->Caption));
                fill(sub, *item);
                action = sub->menuAction();
            } else {
                action = menu->addAction(QString::fromStdString(item->Caption));
                // The model is rebuilt on the next opening: an action of an older menu is dead.
                connect(action, &QAction::triggered, this, [this, item, generation] {
                    if (generation == generation_) item->Click();
                });
            }
            // An item already checked is made checkable whatever its kind, so its mark can show.
            const bool checkable = item->ItemKind == TMenuItem::Kind::Check ||
                                   item->ItemKind == TMenuItem::Kind::Radio || item->Checked;
            action->setCheckable(checkable);
            // Group 0 means no group; groups are kept per parent menu, so equal numbers in
            // different submenus stay apart.
            if (item->ItemKind == TMenuItem::Kind::Radio && item->RadioGroup != 0) {
                QActionGroup*& group = groups[item->RadioGroup];
                // Parented to the menu, so it is deleted with it.
                if (!group) group = new QActionGroup(menu);
                group->addAction(action);
            }
            // Set after joining the group, so the exclusive group sees the checked action.
            action->setChecked(item->Checked);
            action->setEnabled(item->Enabled);
        }
    };
    menu_ = new QMenu();
    // The menu outlives closing; it is deleted on the next build or in the destructor.
    menu_->setAttribute(Qt::WA_DeleteOnClose, false);
    fill(menu_, model_->Root());
    return menu_;
}

void TrayIcon::OpenMenu(const QPoint& pos) {
    window_.RaiseWindow();
    // The model is prepared before the menu is built from it.
    model_->Prepare();
    BuildMenu()->popup(pos);
}

void TrayIcon::Balloon(const std::string& title, const std::string& text, bool error) {
    // Title and text are cut to 63 and 255 by Utf8Left before either path uses them.
    const std::string shortTitle = Utf8Left(title, 63);
    const std::string shortText = Utf8Left(text, 255);
    // The tray's own message where no notification service takes it.
    QPointer<QSystemTrayIcon> icon = icon_.get();
    // The arguments ask for a 10000 ms expiry and an error or information icon; the lambda runs
    // only when no notification could be shown.
    ShowDesktopNotification(
        {QStringLiteral("--app-name=Vantorel"), QStringLiteral("--expire-time=10000"),
         QStringLiteral("--icon=%1").arg(error ? "dialog-error" : "dialog-information"),
         QString::fromStdString(shortTitle), QString::fromStdString(shortText)},
        [icon, shortTitle, shortText, error] {
            if (!icon) return;
            icon->showMessage(QString::fromStdString(shortTitle), QString::fromStdString(shortText),
                              error ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                              10000);
        });
}

}  // namespace vantorel
