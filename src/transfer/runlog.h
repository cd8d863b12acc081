#pragma once

#include "transfer/rowreport.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace ta::transfer {

// How a transfer run was started, as the log names it.
enum class RunStart { Button, Automatic, CommandLine };

// The Log folder beside the Ayarlar folder `settingsFolder`.
QString logFolderBeside(const QString &settingsFolder);

// The run log: one file per month in the Log folder, "Aktarim-yyyy-MM.log", so
// that the files sort by date. Every line is appended whole (one write) and is
// on its way to the disk before the call returns, so a program killed in the
// middle of a run leaves every line written so far.
//
// The text is UTF-8 with CR LF line ends and a byte order mark at the start of
// a new file: Windows Notepad opens it as UTF-8 (also the older ones, thanks to
// the mark), and Linux tools read it as it is. The Turkish letters of the
// "Durum" texts would not survive a single-byte code page on both.
//
// A line that cannot be written is dropped; the first such failure is handed
// to the failure callback once, later ones are silent. Nothing here ever
// throws: the log must never stop a run.
class RunLog {
public:
    explicit RunLog(QString folder, std::function<QDateTime()> now = &QDateTime::currentDateTime);

    const QString &folder() const { return folder_; }
    // The month's file for the moment `at`.
    QString filePath(const QDateTime &at) const;
    // Called with a text for the operator at the first line that cannot be written.
    void setFailureHandler(std::function<void(const QString &)> handler) { onFailure_ = std::move(handler); }
    bool failed() const { return failed_; }

    // The lines of a transfer run. runStarted() also resets the totals of runEnded().
    QString runStarted(RunStart start, bool syncClocks, bool deleteAfterPull);
    QString rowEnded(const RowReport &report);
    // `error` is the text of the box that ended the run, or empty for a run that went through.
    QString runEnded(const QString &error = {});
    // Lines an earlier run held for its later rows (a killed program), written
    // into the files before this run pulls anything.
    QString heldLinesWritten(int files, qint64 lines);
    // The file ended in an unended line (a power cut: a torn line, NUL
    // bytes), which a writer ended (CR LF) before its own lines.
    QString lineEnded(const QString &file);
    // A run that did not start: another copy runs one, or the settings cannot be loaded.
    QString runNotStarted(RunStart start, const QString &reason);

    // Discoverer2's actions, with the texts that were sent.
    struct NetworkSettings {
        QString key, mac, newMac, netBiosName, ip, subnetMask, gateway, dhcpIpGleaning;
    };
    QString networkSet(const NetworkSettings &sent);
    // `eraseByte`: the byte sent (0 keeps the memory, 1 erases it).
    QString networkReset(const QString &key, const QString &mac, int eraseByte);

    // Appends one line, the time put in front; the line as written (without its CR LF).
    QString append(const QString &text);

private:
    QString folder_;
    std::function<QDateTime()> now_;
    std::function<void(const QString &)> onFailure_;
    bool failed_ = false;
    // Totals since runStarted().
    int rows_ = 0, pulled_ = 0, records_ = 0;
    QDateTime started_;
};

// The text of a row's line without its time ("SATIR 1 | ID 001 | ...").
QString rowText(const RowReport &report);

} // namespace ta::transfer
