/*
 * Loads the Motherboard Monitor launch library from the program's folder through dlopen and hands
 * it to TMbmStarter. While the config asks for the starter, logind's suspend and resume signal is
 * passed on to it.
 */
#include "desktop/MbmLink.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#ifdef VANTOREL_HAVE_QTDBUS
#include <QDBusConnection>
#endif

namespace vantorel {

std::string SharedMbmLibrary::DefaultPath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // /proc/self/exe names the running binary; if it cannot be read, the library is looked for in
    // the working directory.
    return (ec ? std::string(".") : exe.parent_path().string()) + "/MbmLaunch.so";
}

bool SharedMbmLibrary::Load() {
    // Opens only once. RTLD_NOW resolves every symbol at load, so a broken library fails here, and
    // RTLD_LOCAL keeps its symbols out of global lookup.
    if (!handle_) handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

bool SharedMbmLibrary::Start(int& result) {
    if (!handle_) return false;
    // result is written only when Start exists and has run.
    auto start = reinterpret_cast<int (*)()>(dlsym(handle_, "Start"));
    if (!start) return false;
    result = start();
    return true;
}

void SharedMbmLibrary::Stop() {
    if (!handle_) return;
    if (auto stop = reinterpret_cast<void (*)()>(dlsym(handle_, "Stop"))) stop();
}

MbmLink::MbmLink(TMbmStarter::BalloonFn balloon)
    : library_(SharedMbmLibrary::DefaultPath()), starter_(library_, std::move(balloon)) {}

void MbmLink::ConfigLoaded(bool loadMbmStarter) {
    enabled_ = loadMbmStarter;
    if (!enabled_) return;
    starter_.StartMbm();
#ifdef VANTOREL_HAVE_QTDBUS
    // Subscribes once per object; later loads only change enabled_.
    if (!powerEvents_) {
        QDBusConnection bus = QDBusConnection::systemBus();
        powerEvents_ = bus.isConnected() &&
                       bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                   this, SLOT(PrepareForSleep(bool)));
    }
#endif
}

void MbmLink::PrepareForSleep(bool suspending) {
    if (!enabled_) return;
    if (suspending) starter_.Suspending();
    else starter_.Resumed();
}

}  // namespace vantorel
