// Desktop notifications through a notify-send stand-in (offscreen Qt): what happens when no
// notification service takes them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "AppTestSupport.h"
#include "desktop/DesktopNotification.h"

using namespace vantorel;
using vantorel::testing::TempFolder;

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "tests_app";
    static char* argv[] = {name, nullptr};
    // One application object for the whole test program, whichever test makes it.
    if (QCoreApplication::instance()) return *QCoreApplication::instance();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto* app = new QApplication(argc, argv);
    unsetenv("QT_QPA_PLATFORM");
    return *app;
}

// The number of times the fallback ran, once the event loop had `ms` to settle it.
int Fallbacks(const QString& program, int limitMs = 10000, int ms = 5000) {
    App();
    int fallbacks = 0;
    ShowDesktopNotification(
        {QStringLiteral("title"), QStringLiteral("text")}, [&fallbacks] { ++fallbacks; }, program,
        limitMs);
    // Until the program has ended and its object is gone (or the time is up), and a little
    // more in which a second fallback would show.
    QElapsedTimer t;
    t.start();
    auto settled = [] { return App().findChildren<QProcess*>().isEmpty(); };
    while (t.elapsed() < ms && !(fallbacks > 0 && settled()) && !(t.elapsed() > 100 && settled()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 end = t.elapsed() + 200;
    while (t.elapsed() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return fallbacks;
}

TEST(DesktopNotificationTest, WhatNoServiceTakesGoesTheOtherWay) {
    TempFolder dir;
    auto script = [&](const std::string& name, const std::string& body) {
        const std::string path = dir / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return QString::fromStdString(path);
    };
    struct Case {
        const char* what;
        QString program;
        int fallbacks;
    };
    const Case cases[] = {
        {"a service took it", script("shown", "exit 0"), 0},
        {"no service answered", script("refused", "echo 'no service' >&2; exit 1"), 1},
        {"killed", script("crashed", "kill -9 $$"), 1},
        {"no such program", QString::fromStdString(dir / "missing"), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fallbacks(c.program), c.fallbacks) << c.what;
        EXPECT_EQ(ShowDesktopNotificationNow({QStringLiteral("t")}, c.program), c.fallbacks == 0)
            << c.what;
    }
    // A service that never answers is given up at the limit, once.
    EXPECT_EQ(Fallbacks(script("hangs", "exec sleep 60"), 300, 1500), 1);
    EXPECT_FALSE(
        ShowDesktopNotificationNow({QStringLiteral("t")}, script("hangs", "exec sleep 60"), 300));
}

} // namespace
