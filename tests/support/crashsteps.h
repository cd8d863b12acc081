#pragma once

#include "platform/filesteps.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// File steps for tests that end the program at a chosen step, as a kill or a
// power cut would, within the test's own process.
//
// Every step is done on the files themselves (one at a time), counted and
// recorded; flushes are only noted, not made. From step `endAt` on no step is
// done any more and each one fails, as none would happen in a program that has
// ended; what the program still sends its terminals afterwards it could have
// sent just as well before the end, since no step of it needed one after. The
// end itself:
//
//   Kill      everything done so far stays, as the system keeps what a killed
//             process wrote.
//   PowerCut  what was not flushed is lost: every file goes back to its bytes
//             at its last flush, and a file or folder made, renamed or removed
//             in a folder that was not flushed after it is undone (the model of
//             SQLite's crash tests and RocksDB's fault-injection file system).
//             What the files and folders held before the first step counts as
//             on the disk. The cut takes effect once the program is over:
//             at end() or when these steps go. Until then the program's
//             threads, still running in the test's process, read the files
//             as they stood at the step it ended at, as one that ended there
//             would have read them a moment before; none of them may act on
//             what the cut leaves, which no program that was cut sees.
class CrashFileSteps final : public ta::platform::FileSteps {
public:
    enum class Ending { Kill, PowerCut };

    // `endAt`: the step at which the program ends (counted from 1; 0: never).
    explicit CrashFileSteps(int endAt = 0, Ending ending = Ending::Kill);

    ~CrashFileSteps() override;

    // Ends the program now, before its next step, or, once it ended at its
    // step, says that it is over: a power cut takes effect.
    void end();
    bool ended() const;
    // The steps done (the one the program ended at not counted).
    int steps() const;
    // Each step done, "append /path/to/file", in order.
    QStringList log() const;

    bool append(const QString &path, const QByteArray &bytes, bool *created = nullptr) override;
    bool appendLines(const QString &path, const QByteArray &lines, ta::platform::LinesPlaced &placed,
                     bool *created = nullptr) override;
    bool writeInPlace(const QString &path, qint64 offset, const QByteArray &bytes, bool create) override;
    bool flushFile(const QString &path) override;
    bool createFolder(const QString &path) override;
    bool rename(const QString &from, const QString &to) override;
    bool remove(const QString &path) override;
    bool flushFolder(const QString &path) override;

private:
    // A file's or folder's bytes as far as they are on the disk.
    struct Node {
        bool folder = false;
        QByteArray flushed;
    };

    bool begin(ta::platform::FileStep step, const QString &path);
    void track(const QString &folder);
    void trackParentOf(const QString &path);
    void noteMade(const QString &path, bool folder);
    void powerCut();
    bool durable(const QString &folder) const;

    mutable std::mutex m_;
    const int endAt_;
    const Ending ending_;
    int count_ = 0;
    bool ended_ = false;
    bool cut_ = false;
    QStringList log_;
    std::vector<Node> nodes_;
    // For every folder that a step has touched: its entries now (by path, for
    // all of them together) and as of its last flush.
    std::set<QString> tracked_;
    std::map<QString, int> current_;
    std::map<QString, std::map<QString, int>> flushed_;
};
