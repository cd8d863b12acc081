/*
 * Launches the program from a prepared program folder and checks what it does at startup. One test
 * checks which settings files it rewrites and that it keeps running without dialogs. The other
 * checks that a folder built without settings gives exactly one open-file error and the program
 * stays up.
 */
#include "apprun.h"
#include "programfolder.h"

#include <QFileInfo>
#include <gtest/gtest.h>

TEST(StartUp, RewritesAChangedOptionAndLeavesTheRest)
{
    ProgramFolder program;
    program.writeSettings("/tmp/aktar.txt", "/tmp/yedek", "False", "True", "0", "");
    AppRun app(program);
    // Waits for the program's save by the file's size alone: opening the file
    // meanwhile would hold it against the save's replacing it on Windows.
    const QString saat = program.filePath(QStringLiteral("Ayarlar/Saat.txt"));
    // The wait also ends as soon as any dialog appears, so a startup error fails the checks below
    // at once instead of using up the 20000 ms.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(saat).size() == 1 || !app.dialogs().isEmpty(); }, 20000));
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Saat.txt")), QByteArray("0"));
    EXPECT_TRUE(app.running());
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/VeriSil.txt")), QByteArray("True"));
    // The program's standard error is printed only when this check fails, to show why a dialog
    // appeared.
    EXPECT_TRUE(app.dialogs().isEmpty()) << app.standardError().toStdString();
}

TEST(StartUp, NoSettingsFolderShowsOneErrorNamingAktarTxt)
{
    ProgramFolder program(false);
    AppRun app(program);
    // The program is expected to stay open after its error, so the test waits for the first dialog
    // rather than for an exit.
    ASSERT_TRUE(waitUntil([&] { return !app.dialogs().isEmpty(); }, 20000));
    const QStringList shown = app.dialogs();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("error: Cannot open file \""))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Aktar.txt")));
    EXPECT_TRUE(app.running());
}
