/*
 * Shows a notification by running notify-send or a given program, either waiting for it (success
 * only on a normal exit with code 0) or in the background with a fallback. In the background, the
 * finished, errorOccurred and timeout handlers share one pending fallback, so the first failure
 * runs it and every later report finds it empty.
 */
#include "desktop/DesktopNotification.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace vantorel {

namespace {

QString NotifyProgram(const QString& program) {
    return program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("notify-send"))
                             : program;
}

} // namespace

bool ShowDesktopNotificationNow(const QStringList& args, const QString& program, int limitMs) {
    const QString path = NotifyProgram(program);
    if (path.isEmpty()) return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(path, args);
    if (!process.waitForStarted(limitMs)) return false;
    // A program that started but hangs is killed and given a further second to end before the
    // QProcess goes out of scope.
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void ShowDesktopNotification(const QStringList& args, std::function<void()> fallback,
                             const QString& program, int limitMs) {
    // Shared by the process's signals, so that only the first outcome counts.
    auto pending = std::make_shared<std::function<void()>>(std::move(fallback));
    // Empties the shared slot before calling, so a second report, such as the crash exit that
    // follows the timeout's kill, runs nothing.
    auto fail = [pending] {
        if (!*pending) return;
        auto run = std::move(*pending);
        *pending = nullptr;
        run();
    };
    const QString path = NotifyProgram(program);
    if (path.isEmpty()) {
        // Even this failure runs on the event loop, never inside the caller's own call.
        QTimer::singleShot(0, QCoreApplication::instance(), fail);
        return;
    }
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, pending, fail](int code, QProcess::ExitStatus status) {
                         // Success empties the slot as well, so a timer that still fires
                         // afterwards runs nothing.
                         if (status != QProcess::NormalExit || code != 0) fail();
                         *pending = nullptr;
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, fail](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return; // finished follows
                         fail();
                         process->deleteLater();
                     });
    // A service that never answers: the notification is given up and said the other way.
    QTimer::singleShot(limitMs, process, [process, fail] {
        fail();
        process->kill();
    });
    process->start(path, args);
}

} // namespace vantorel
