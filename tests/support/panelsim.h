#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <future>

// A panel-sim process for one test: started with the given arguments, waited
// for until it prints "ready", stopped by closing its standard input, its
// report read back.
class PanelSim {
public:
    explicit PanelSim(const QStringList &arguments);
    ~PanelSim();

    // Ends it and reads its report; call once.
    QJsonObject stop();
    // The report's object of the terminal at `address` (after stop()).
    QJsonObject terminal(const QString &address) const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    QJsonObject report_;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
quint16 freePort();

// The values of a JSON array of numbers, or of one field of an array of objects.
QList<int> ints(const QJsonArray &array, const QString &field = QString());

// Runs `work` on a thread of its own and returns what it returns (or throws
// what it throws). A transfer run that the test starts after a panel-sim goes
// there, as it runs on the window's thread in the program: Qt starts a process
// with a vfork-like clone whose child runs on the starting thread's state until
// it execs, and under ThreadSanitizer that thread's locks are no longer seen
// afterwards, so every lock-protected exchange with the rows' threads would be
// reported as a race.
template <class Work>
auto onFreshThread(Work work)
{
    return std::async(std::launch::async, std::move(work)).get();
}
