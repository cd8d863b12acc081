#pragma once

#include "programfolder.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

QString appExecutable();

// The real terminal-aktarim executable, copied into a temporary program folder
// (it finds Ayarlar beside its own file) and run offscreen. Every dialog text
// it shows is read back from its standard error.
class AppRun {
public:
    // `executable`: the built file to copy and run (the windowed program's,
    // or on Windows its console companion's).
    explicit AppRun(const ProgramFolder &program, const QStringList &extraEnvironment = {},
                    const QStringList &arguments = {}, const QString &executable = appExecutable());
    ~AppRun();

    bool waitForExit(int ms);
    bool running() const { return process_.state() != QProcess::NotRunning; }
    int exitCode() const { return process_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    void kill();

    // Standard output so far, as text (the command-line run writes UTF-8).
    QString standardOutput();
    // Standard error so far, and the dialog texts in it ("error: ...", "message: ...").
    QString standardError();
    QStringList dialogs();
    // The run's writes into the grid, "ROW COLUMN TEXT", in order.
    QStringList gridWrites();

private:
    QProcess process_;
    QString stdout_;
    QString stderr_;
};

// Waits for `process` to end, for at most `ms`, in an event loop: the end
// arrives as the notification Qt posts from its thread pool when the child
// ends. QProcess::waitForFinished takes the end synchronously and then tears
// that notification's wait down while it may still be on its way; under
// Wine, Qt 6.4's callback then now and then posts to the freed notifier and
// the test program crashes. True when the process is not running.
bool waitForEnd(QProcess &process, int ms);

// Polls `condition` while processing events, for at most `ms`.
bool waitUntil(const std::function<bool()> &condition, int ms);

// The executable under test and the simulated terminal, as built.
QString appExecutable();
QString panelSimExecutable();
// The console companion terminal-aktarim.com, as built; empty where there is
// none (anywhere but Windows).
QString consoleCompanionExecutable();
