#pragma once

#include "transfer/grid.h"
#include "transfer/rowreport.h"
#include "transfer/transferoptions.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace ta::protocol {
class RecordsReply;
}

namespace ta::transfer {

class RowFiles;
class TerminalLink;

// One row's exchange with its terminal: the connect, the clock check, the
// record requests and their pull_flag, the checks of each reply, the lines
// handed to the row's files (RowFiles), and how it ended. No request that
// deletes goes out before every line it deletes is on the disk; none after
// the terminal was left holding records that are not in both files.
//
// It runs on a thread of its own; what it needs of the run around it goes
// through Run.
class RowPull {
public:
    // What the exchange needs of the run: its values, fixed when it started
    // (RunSnapshot), and where the row's texts go.
    class Run {
    public:
        virtual ~Run() = default;
        struct Targets {
            QString transferPath, backupFolder, id, g;
        };
        virtual Targets targets(int row) const = 0;
        virtual bool deleteAfterPull() const = 0;
        // Another row ended the run with an error: no further request.
        virtual bool stopRequested() const = 0;
        virtual void setCell(int row, GridColumn column, const QString &text) = 0;
        virtual void setClockText(QString text) = 0;
    };

    RowPull(int row, QString ip, bool syncClocks, Run &run, RowFiles &files, const TransferOptions &options);

    struct Ended {
        RowReport report;
        std::optional<QString> failure; // the text of an error that ends the run
    };
    // The whole exchange over `link`, closed at its end.
    Ended pull(TerminalLink &link);

private:
    enum class End { Done, NoAnswer, InvalidReply, WriteFailed, Stopped, RequestLimit };

    End pullRecords(TerminalLink &link);
    End store(const protocol::RecordsReply &reply, const QByteArray &frame, std::optional<End> &keep);
    void step(PullStep s) const;

    const int row_;
    const QString ip_;
    const bool syncClocks_;
    Run &run_;
    RowFiles &files_;
    const TransferOptions &options_;
    int records_ = 0;                   // lines that went into the transfer file (or are held for it)
    int recognised_ = 0;                // of them, those an earlier run had written already
    std::optional<qint32> recordTotal_; // as the first reply said it
    bool backupFailed_ = false;
    bool firstReply_ = true;         // no records reply has come on this connection yet
    bool rememberedDeleted_ = false; // the terminal deleted the reply the memory names
};

} // namespace ta::transfer
