/*
 * Drives the library interface through its start, stop and restart calls and turns every failure
 * into an error balloon with translated text. StartMbm loads and starts once per process and
 * records success in started_. Suspending and Resumed only act on a library that is already
 * loaded.
 */
#include "client/MbmStarter.h"

#include "support/Language.h"

namespace vantorel {

namespace {

// This is the shared second line of the start-error balloon, translated under its own key.
std::string NewVersionText() {
    return Translate(std::string("Please ensure you have the latest version of Motherboard Monitor installed (") +
                         kMbmAddress + ").",
                     "MBMNewVersion");
}

}  // namespace

void TMbmStarter::StartMbm() {
    // Loading is tried before the started_ test, but Load only runs when Loaded is false.
    const bool loaded = library_.Loaded() || library_.Load();
    if (started_) return;
    int result = 0;
    if (loaded && library_.Start(result)) {
        started_ = true;
        // A start that ran but returned anything other than 1 still counts as started, so a later
        // StartMbm returns at once; its code is shown instead, e.g. "(Error : 0)".
        if (result != 1 && balloon_)
            balloon_(Translate("Error starting MBM.dll", "MBMStartError") + " (Error : " + std::to_string(result) + ")",
                     NewVersionText(), true);
        return;
    }
    // Not loaded, or loaded without its entry point: the installation is broken either way.
    if (balloon_)
        balloon_(Translate("Error loading Mbmlaunch.dll", "MBMLoadError"),
                 Translate(std::string("Please ensure you have the latest version of Motherboard Monitor installed (") +
                               kMbmAddress + "), and then reinstall Keldric Vantorel.",
                           "MBMNewVersion2"),
                 true);
}

void TMbmStarter::Suspending() {
    if (library_.Loaded()) library_.Stop();
}

void TMbmStarter::Resumed() {
    if (!library_.Loaded()) return;
    int result = 0;
    // After a resume, a missing entry point and a result other than 1 both give the reload
    // balloon; started_ is left as it was.
    if ((!library_.Start(result) || result != 1) && balloon_)
        balloon_(Translate("Could not reload MBM", "MBMReloadError"), Translate("Please restart Vantorel.", "PleaseRestartVantorel"),
                 true);
}

}  // namespace vantorel
