// The file steps every promise rests on: the system's own, and the test
// steps that end a program as a kill or a power cut would.
#include "crashsteps.h"
#include "platform/filesteps.h"
#include "platform/filesync.h"
#include "programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

#ifndef Q_OS_WIN
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using ta::platform::FileSteps;

namespace {

#ifdef Q_OS_WIN
constexpr bool kFoldersFlushed = false; // the file system keeps a folder's entries with its files
#else
constexpr bool kFoldersFlushed = true;
#endif

} // namespace

TEST(SystemFileSteps, EachStepDoesWhatItSays)
{
    FileSteps &steps = ta::platform::systemFileSteps();
    ProgramFolder program(false);
    const auto path = [&](const char *relative) { return program.filePath(QLatin1String(relative)); };

    bool created = false;
    EXPECT_TRUE(steps.append(path("a.txt"), "one\r\n", &created));
    EXPECT_TRUE(created);
    EXPECT_TRUE(steps.append(path("a.txt"), "two\r\n", &created));
    EXPECT_FALSE(created);
    EXPECT_EQ(program.read(QStringLiteral("a.txt")), "one\r\ntwo\r\n");
    EXPECT_FALSE(steps.append(path("missing/a.txt"), "x", &created)) << "no folder is made for it";
    EXPECT_FALSE(steps.append(QString(), "x"));

    // In place: the bytes behind stay, nothing is truncated.
    EXPECT_TRUE(steps.writeInPlace(path("a.txt"), 1, "NE", false));
    EXPECT_EQ(program.read(QStringLiteral("a.txt")), "oNE\r\ntwo\r\n");
    EXPECT_FALSE(steps.writeInPlace(path("b.txt"), 0, "b", false));
    EXPECT_FALSE(QFile::exists(path("b.txt")));
    EXPECT_TRUE(steps.writeInPlace(path("b.txt"), 0, "b", true));
    EXPECT_EQ(program.read(QStringLiteral("b.txt")), "b");

    EXPECT_TRUE(steps.flushFile(path("a.txt")));
    EXPECT_FALSE(steps.flushFile(path("gone.txt")));
    EXPECT_FALSE(QFile::exists(path("gone.txt"))) << "a flush makes no file";

    EXPECT_TRUE(steps.createFolder(path("x/y/z")));
    EXPECT_TRUE(QFileInfo(path("x/y/z")).isDir());
    EXPECT_TRUE(steps.createFolder(path("x/y/z"))) << "there already";
    EXPECT_FALSE(steps.createFolder(path("a.txt/sub"))) << "a file in the way";
    EXPECT_TRUE(steps.flushFolder(path("x/y")));
    if (kFoldersFlushed) {
        EXPECT_FALSE(steps.flushFolder(path("no such folder")));
    }

    // A rename replaces what stands at its target.
    EXPECT_TRUE(steps.rename(path("b.txt"), path("a.txt")));
    EXPECT_EQ(program.read(QStringLiteral("a.txt")), "b");
    EXPECT_FALSE(QFile::exists(path("b.txt")));
    EXPECT_FALSE(steps.rename(path("b.txt"), path("c.txt")));

    EXPECT_TRUE(steps.remove(path("a.txt")));
    EXPECT_FALSE(QFile::exists(path("a.txt")));
    EXPECT_TRUE(steps.remove(path("a.txt"))) << "none is left";
    EXPECT_FALSE(steps.remove(path("x"))) << "a folder is no file";
}

TEST(SystemFileSteps, AFileKeptOpenTakesItsStepsAsAnyOther)
{
    // The program's own files keep one handle for their appends and
    // flushes: what each step does stays the same, and a remove or a rename
    // lets the handle go with the file.
    FileSteps &steps = ta::platform::systemFileSteps();
    ProgramFolder program(false);
    const QString kept = program.filePath(QStringLiteral("kept.bek"));
    steps.keepOpen(kept);
    bool created = false;
    EXPECT_TRUE(steps.append(kept, "head", &created));
    EXPECT_TRUE(created);
    EXPECT_TRUE(steps.append(kept, "+one", &created));
    EXPECT_FALSE(created);
    // A write in place and a read through handles of their own meanwhile.
    EXPECT_TRUE(steps.writeInPlace(kept, 0, "HEAD", false));
    EXPECT_TRUE(steps.append(kept, "+two", &created));
    EXPECT_EQ(program.read(QStringLiteral("kept.bek")), "HEAD+one+two");
    EXPECT_TRUE(steps.flushFile(kept));

    EXPECT_TRUE(steps.rename(kept, program.filePath(QStringLiteral("moved.bek"))));
    EXPECT_EQ(program.read(QStringLiteral("moved.bek")), "HEAD+one+two");
    // Made anew at the old name, not appended to the renamed file.
    EXPECT_TRUE(steps.append(kept, "new", &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(program.read(QStringLiteral("kept.bek")), "new");
    EXPECT_EQ(program.read(QStringLiteral("moved.bek")), "HEAD+one+two");

    EXPECT_TRUE(steps.remove(kept));
    EXPECT_FALSE(QFile::exists(kept));
    EXPECT_FALSE(steps.flushFile(kept)) << "a flush makes no file";
    EXPECT_TRUE(steps.append(kept, "again", &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(program.read(QStringLiteral("kept.bek")), "again");

    // Let go: the next append opens the file as any other.
    steps.letGo(kept);
    EXPECT_TRUE(steps.append(kept, "+more"));
    EXPECT_EQ(program.read(QStringLiteral("kept.bek")), "again+more");
    EXPECT_TRUE(steps.remove(kept));

    // A read-only file is never written, kept or not.
    program.write(QStringLiteral("readonly.bek"), "kept\r\n");
    ASSERT_TRUE(makeReadOnly(program.filePath(QStringLiteral("readonly.bek"))));
    steps.keepOpen(program.filePath(QStringLiteral("readonly.bek")));
    EXPECT_FALSE(steps.append(program.filePath(QStringLiteral("readonly.bek")), "x"));
    EXPECT_EQ(program.read(QStringLiteral("readonly.bek")), "kept\r\n");
    steps.letGo(program.filePath(QStringLiteral("readonly.bek")));
}

TEST(CrashFileSteps, APowerCutUndoesWhatWasNotFlushed)
{
    // Before the first step: "kept.txt" holds "old" and counts as on the
    // disk, as does the folder "sub". Then each case's steps and the cut.
    struct Case {
        const char *name;
        std::function<void(FileSteps &, const ProgramFolder &)> steps;
        QStringList present; // the files after the cut, with their bytes
    };
    const auto file = [](const ProgramFolder &p, const char *name) { return p.filePath(QLatin1String(name)); };
    const Case cases[] = {
        {"an append not flushed",
         [&](FileSteps &s, const ProgramFolder &p) { s.append(file(p, "kept.txt"), " new"); },
         {QStringLiteral("kept.txt=old")}},
        {"an append flushed",
         [&](FileSteps &s, const ProgramFolder &p) {
             s.append(file(p, "kept.txt"), " new");
             s.flushFile(file(p, "kept.txt"));
             s.append(file(p, "kept.txt"), " later");
         },
         {QStringLiteral("kept.txt=old new")}},
        {"a write in place not flushed",
         [&](FileSteps &s, const ProgramFolder &p) { s.writeInPlace(file(p, "kept.txt"), 0, "OL", false); },
         {QStringLiteral("kept.txt=old")}},
        {"a new file flushed, its folder not",
         [&](FileSteps &s, const ProgramFolder &p) {
             s.append(file(p, "new.txt"), "n");
             s.flushFile(file(p, "new.txt"));
         },
         {QStringLiteral("kept.txt=old")}},
        {"a new file and its folder flushed",
         [&](FileSteps &s, const ProgramFolder &p) {
             s.append(file(p, "new.txt"), "n");
             s.flushFile(file(p, "new.txt"));
             s.flushFolder(p.path());
         },
         {QStringLiteral("kept.txt=old"), QStringLiteral("new.txt=n")}},
        {"a new file whose folder was flushed before its bytes",
         [&](FileSteps &s, const ProgramFolder &p) {
             s.append(file(p, "new.txt"), "n");
             s.flushFolder(p.path());
         },
         {QStringLiteral("kept.txt=old"), QStringLiteral("new.txt=")}},
        {"a removal not flushed",
         [&](FileSteps &s, const ProgramFolder &p) { s.remove(file(p, "kept.txt")); },
         {QStringLiteral("kept.txt=old")}},
        {"a removal flushed",
         [&](FileSteps &s, const ProgramFolder &p) {
             s.remove(file(p, "kept.txt"));
             s.flushFolder(p.path());
         },
         {}},
        {"a rename not flushed",
         [&](FileSteps &s, const ProgramFolder &p) { s.rename(file(p, "kept.txt"), file(p, "moved.txt")); },
         {QStringLiteral("kept.txt=old")}},
        {"a rename flushed",
         [&](FileSteps &s, const ProgramFolder &p) {
             s.rename(file(p, "kept.txt"), file(p, "moved.txt"));
             s.flushFolder(p.path());
         },
         {QStringLiteral("moved.txt=old")}},
        {"new folders flushed inside, not where they hang",
         [&](FileSteps &s, const ProgramFolder &p) {
             s.createFolder(file(p, "sub/a/b"));
             s.append(file(p, "sub/a/b/f.txt"), "f");
             s.flushFile(file(p, "sub/a/b/f.txt"));
             s.flushFolder(file(p, "sub/a/b"));
             s.flushFolder(file(p, "sub/a"));
         },
         {QStringLiteral("kept.txt=old")}},
        {"new folders flushed all the way",
         [&](FileSteps &s, const ProgramFolder &p) {
             s.createFolder(file(p, "sub/a/b"));
             s.append(file(p, "sub/a/b/f.txt"), "f");
             s.flushFile(file(p, "sub/a/b/f.txt"));
             s.flushFolder(file(p, "sub/a/b"));
             s.flushFolder(file(p, "sub/a"));
             s.flushFolder(file(p, "sub"));
         },
         {QStringLiteral("kept.txt=old"), QStringLiteral("sub/a/b/f.txt=f")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder program(false);
        program.write(QStringLiteral("kept.txt"), "old");
        ASSERT_TRUE(QDir().mkpath(program.filePath(QStringLiteral("sub"))));
        CrashFileSteps steps(1000, CrashFileSteps::Ending::PowerCut);
        c.steps(steps, program);
        steps.end();
        QStringList present;
        const QDir root(program.path());
        for (const QString &name : {QStringLiteral("kept.txt"), QStringLiteral("new.txt"), QStringLiteral("moved.txt"),
                                    QStringLiteral("sub/a/b/f.txt")})
            if (QFileInfo(root.filePath(name)).isFile())
                present << name + QLatin1Char('=') + QString::fromLatin1(program.read(name));
        EXPECT_EQ(present, c.present);
        EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("sub"))).isDir()) << "there before the first step";
        EXPECT_EQ(QFileInfo::exists(root.filePath(QStringLiteral("sub/a"))),
                  c.present.contains(QStringLiteral("sub/a/b/f.txt=f")))
            << "a folder made goes with what it holds";
    }
}

TEST(CrashFileSteps, TheProgramEndsAtItsStepAndDoesNothingAfter)
{
    for (const auto ending : {CrashFileSteps::Ending::Kill, CrashFileSteps::Ending::PowerCut}) {
        SCOPED_TRACE(ending == CrashFileSteps::Ending::Kill ? "kill" : "power cut");
        ProgramFolder program(false);
        const QString a = program.filePath(QStringLiteral("a.txt"));
        CrashFileSteps steps(3, ending);
        EXPECT_TRUE(steps.append(a, "1"));
        EXPECT_TRUE(steps.append(a, "2"));
        EXPECT_FALSE(steps.append(a, "3")) << "the step it ends at is not done";
        EXPECT_TRUE(steps.ended());
        EXPECT_FALSE(steps.flushFile(a));
        EXPECT_FALSE(steps.remove(a));
        EXPECT_EQ(steps.steps(), 2);
        EXPECT_EQ(steps.log(), (QStringList{QStringLiteral("append ") + a, QStringLiteral("append ") + a}));
        // Until the program is over, its threads that still run read what
        // stood at its end, as it would have a moment before.
        EXPECT_EQ(program.read(QStringLiteral("a.txt")), "12");
        steps.end();
        // A kill keeps what was written; a power cut takes the unflushed
        // bytes and the file's name, never flushed in its folder.
        EXPECT_EQ(QFile::exists(a), ending == CrashFileSteps::Ending::Kill);
        if (ending == CrashFileSteps::Ending::Kill) {
            EXPECT_EQ(program.read(QStringLiteral("a.txt")), "12");
        }
    }
}

TEST(SystemFileSteps, EveryAppendOfLinesStartsOnALineOfItsOwn)
{
    // What a file holds before (none: missing) and after an append of "new\r\n",
    // through the system's steps and through the crash steps that stand in for
    // them in tests.
    const struct {
        const char *what;
        std::optional<QByteArray> before;
        QByteArray after;
        qint64 at;
        bool ended;
    } cases[] = {
        {"a missing file", std::nullopt, "new\r\n", 0, false},
        {"an empty file", "", "new\r\n", 0, false},
        {"whole lines", "old\r\n", "old\r\nnew\r\n", 5, false},
        {"a line with LF alone", "old\n", "old\nnew\r\n", 4, false},
        {"a torn line", "old\r\n001,00", "old\r\n001,00\r\nnew\r\n", 13, true},
        {"a line torn between CR and LF", "old\r", "old\r\r\nnew\r\n", 6, true},
        {"NUL bytes (NTFS after a power cut)", QByteArray("old\r\n") + QByteArray(3, '\0'),
         QByteArray("old\r\n") + QByteArray(3, '\0') + "\r\nnew\r\n", 10, true},
    };
    CrashFileSteps crash;
    for (FileSteps *steps : {&ta::platform::systemFileSteps(), static_cast<FileSteps *>(&crash)}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (steps == &crash ? " (crash steps)" : ""));
            ProgramFolder program(false);
            const QString path = program.filePath(QStringLiteral("aktar.txt"));
            if (c.before)
                program.write(QStringLiteral("aktar.txt"), *c.before);
            ta::platform::LinesPlaced placed;
            bool created = false;
            ASSERT_TRUE(steps->appendLines(path, "new\r\n", placed, &created));
            EXPECT_EQ(created, !c.before);
            EXPECT_EQ(program.read(QStringLiteral("aktar.txt")), c.after);
            EXPECT_EQ(placed.at, c.at);
            EXPECT_EQ(placed.lineEnded, c.ended);
            EXPECT_EQ(program.read(QStringLiteral("aktar.txt")).mid(placed.at), "new\r\n");
            // Nothing to append ends no line.
            ASSERT_TRUE(steps->appendLines(path, QByteArray(), placed));
            EXPECT_EQ(program.read(QStringLiteral("aktar.txt")), c.after);
        }
    }
}

#ifndef Q_OS_WIN
namespace {

// What the signal of a write past the file size limit does in the tests
// below: another program appends to the file at that moment.
int otherWriter = -1;
void appendAsAnotherProgram(int)
{
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &none);
    if (otherWriter >= 0) [[maybe_unused]]
        const ssize_t n = ::write(otherWriter, "other\r\n", 7);
}

} // namespace
#endif

TEST(SystemFileSteps, AnAppendThatFallsShortIsCutBackToWhereItBeganAndNoFurther)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the short write is made with a POSIX file size limit; the Windows branch cuts back to the size "
                    "it saw before its own write, only while its bytes are the file's end";
#else
    // "old\r\n" and an append of "line a\r\nline b\r\n" that the file size
    // limit cuts short after `limit` bytes; with `other`, another program
    // appends "other\r\n" when the append runs into the limit. Run in a
    // child process: the limit and the signal are the process's.
    const struct {
        const char *what;
        qint64 limit;
        bool other;
        QByteArray after;
    } cases[] = {
        {"a fragment, nothing else appended", 5 + 9, false, "old\r\n"},
        {"nothing written, another program appended meanwhile", 5, true, "old\r\nother\r\n"},
        {"a fragment, another program appended behind it", 5 + 9, true, "old\r\nline a\r\nlother\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder program(false);
        program.write(QStringLiteral("aktar.txt"), "old\r\n");
        const QString path = program.filePath(QStringLiteral("aktar.txt"));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            otherWriter = c.other ? ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND) : -1;
            struct sigaction action {};
            action.sa_handler = c.other ? appendAsAnotherProgram : SIG_IGN;
            ::sigaction(SIGXFSZ, &action, nullptr);
            const rlimit limit{static_cast<rlim_t>(c.limit), RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const bool written = ta::platform::appendToFile(path, "line a\r\nline b\r\n");
            ::_exit(written ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the append reports its failure";
        EXPECT_EQ(program.read(QStringLiteral("aktar.txt")), c.after);
    }
#endif
}
