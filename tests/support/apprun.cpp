#include "apprun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

QString appExecutable()
{
    return QStringLiteral(TA_APP_PATH);
}

QString panelSimExecutable()
{
    return QStringLiteral(TA_PANEL_SIM_PATH);
}

QString consoleCompanionExecutable()
{
#ifdef TA_CONSOLE_APP_PATH
    return QStringLiteral(TA_CONSOLE_APP_PATH);
#else
    return {};
#endif
}

namespace {

void noteStartedAgain(const QString &program, const QString &why)
{
    const QString note = QStringLiteral("apprun: %1 did not start (%2); started again\n").arg(program, why);
    std::fputs(note.toLocal8Bit().constData(), stderr);
    const QString log = qEnvironmentVariable("TA_WINE_START_LOG");
    QFile file(log);
    if (!log.isEmpty() && file.open(QIODevice::Append))
        file.write(note.toUtf8());
}

} // namespace

AppRun::AppRun(const ProgramFolder &program, const QStringList &extraEnvironment, const QStringList &arguments,
               const QString &executable)
{
    // The copy keeps the built file's name (".exe" on Windows, which needs it).
    const QString target = program.filePath(QFileInfo(executable).fileName());
    // A second copy in the same folder runs the same file (Windows keeps a
    // running program's file from being replaced).
    if (!QFileInfo::exists(target) && !QFile::copy(executable, target))
        throw std::runtime_error("cannot copy the executable into the program folder");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("terminalaktarim.dialogs.debug=true;terminalaktarim.grid.debug=true"));
    for (const QString &kv : extraEnvironment) {
        const qsizetype eq = kv.indexOf(QLatin1Char('='));
        env.insert(kv.left(eq), kv.mid(eq + 1));
    }
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(QDir::rootPath());
    // Under Wine, starting a program now and then fails at once, most often
    // right after another copy was killed (the fault tests/wine-run takes up
    // for the test programs). A program that did not start has done nothing:
    // it is started again, at most twice, and said so.
    for (int tries = 0;; ++tries) {
        process_.start(target, arguments);
        if (process_.waitForStarted(10000))
            break;
        const QString why = process_.errorString();
        if (tries == 2)
            throw std::runtime_error("the executable did not start: " + why.toStdString());
        noteStartedAgain(QFileInfo(target).fileName(), why);
    }
}

AppRun::~AppRun()
{
    kill();
}

void AppRun::kill()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        waitForEnd(process_, 10000);
    }
}

bool AppRun::waitForExit(int ms)
{
    return process_.state() == QProcess::NotRunning || waitForEnd(process_, ms);
}

QString AppRun::standardOutput()
{
    stdout_ += QString::fromUtf8(process_.readAllStandardOutput());
    return stdout_;
}

QString AppRun::standardError()
{
    stderr_ += QString::fromUtf8(process_.readAllStandardError());
    return stderr_;
}

namespace {

// The lines of one logging category in `text`, without their prefix.
QStringList categoryLines(const QString &text, const QString &category)
{
    QStringList out;
    const QString tag = category + QStringLiteral(": ");
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype at = line.indexOf(tag);
        if (at >= 0)
            out << line.mid(at + tag.size());
    }
    return out;
}

} // namespace

QStringList AppRun::dialogs()
{
    return categoryLines(standardError(), QStringLiteral("terminalaktarim.dialogs"));
}

QStringList AppRun::gridWrites()
{
    return categoryLines(standardError(), QStringLiteral("terminalaktarim.grid"));
}

bool waitForEnd(QProcess &process, int ms)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::stateChanged, &loop, [&loop](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning)
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    return process.state() == QProcess::NotRunning;
}

bool waitUntil(const std::function<bool()> &condition, int ms)
{
    return QTest::qWaitFor(condition, ms);
}
