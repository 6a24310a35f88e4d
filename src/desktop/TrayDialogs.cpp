/*
 * Runs the tray menu's dialogs. The about box adds a line naming the loaded language and its
 * translator when the translation gives them. The instance manager prefers a separate executable
 * in the install folder and otherwise falls back to the built-in list. The update check runs on a
 * worker thread while a modal wait window keeps the interface painting. Its result is then shown
 * in a message box, which offers the download page when a newer version exists.
 */
#include "desktop/TrayDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <future>
#include <unistd.h>

#include "client/UpdateCheck.h"
#include "desktop/InstanceList.h"
#include "desktop/TrayIcon.h"
#include "platform/Shell.h"
#include "support/InstallFolder.h"
#include "support/Language.h"
#include "support/SettingsStore.h"

namespace vantorel {

void ShowAboutBox(QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Keldric Vantorel v1.64"));
    box.setIconPixmap(BuiltInIcon().pixmap(64, 64));
    std::string text = "Keldric Vantorel v1.64\n\nLive meters on the desktop, read from INI configs.\n"
                       "Meters, sources and the desktop client by the Vantorel developers.";
    const std::string language = Translate("", "LanguageName");
    const std::string author = Translate("", "LanguageAuthor");
    // Each part is added only when its translation is non-empty; with neither, no blank lines are
    // appended.
    if (!language.empty() || !author.empty()) {
        text += "\n\n";
        if (!language.empty()) text += language + " language. ";
        if (!author.empty()) text += "Translation by " + author + ".";
    }
    box.setText(QString::fromStdString(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

void StartInstanceManager(QWidget* parent, MessageHandler& own, const std::string& ownName) {
    const std::string program = InstallFolder() + "Instances";
    // Used only when the path is executable and not a directory; otherwise the built-in list below
    // is shown.
    if (access(program.c_str(), X_OK) == 0 && !std::filesystem::is_directory(program)) {
        // Started detached, so the instance manager outlives this call and is not waited for.
        SpawnDetached({program}, InstallFolder());
        return;
    }
    ShowInstanceList(parent, own, ownName);
}

void CheckForUpdatesDialog(QWidget* parent) {
    // The wait window: centred, no close button, while the check runs on a worker thread.
    QDialog wait(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    wait.setWindowTitle(QString::fromStdString(Translate("Checking", "Checking")));
    auto* layout = new QVBoxLayout(&wait);
    layout->addWidget(new QLabel(QString::fromStdString(Translate("Checking latest version", "CheckingLatestVersion"))));
    wait.setModal(true);
    wait.show();
    // The check runs on its own thread so the GUI thread can keep painting the wait window.
    auto pending = std::async(std::launch::async, [] { return CheckForUpdate(SettingsStore::User()); });
    // Polls every 20 ms; user input is left out so clicks and keys are not handled while the check
    // runs.
    while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // get() returns the result or rethrows what the worker threw.
    const UpdateResult result = pending.get();
    wait.hide();
    const QString title = QStringLiteral("Vantorel");
    const QString message = QString::fromStdString(result.Message);
    // Only a new version asks Yes or No; Yes opens the download page from the user settings.
    if (result.Outcome == UpdateResult::NewVersion) {
        if (QMessageBox::information(parent, title, message, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            SystemShell().Open(DownloadPageUrl(SettingsStore::User()), "", "");
    } else {
        // Every other outcome is a plain message with an Ok button.
        QMessageBox::information(parent, title, message);
    }
}

}  // namespace vantorel
