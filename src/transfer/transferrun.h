#pragma once

#include "protocol/payloads.h"
#include "transfer/recordwriter.h"
#include "transfer/rowreport.h"
#include "transfer/terminalconnection.h"
#include "transfer/transferhost.h"
#include "transfer/transferoptions.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ta::transfer {

struct RunResult {
    enum Status { Completed, NoTransferPath, NoBackupFolder, Failed } status = Completed;
    QStringList deviceLines; // gathered device list lines, for a completed run
    QString error;           // the failure's text, for a failed run
};

// One transfer run over rows 1 to rowCount()-1 of the host's grid.
class TransferRun {
public:
    // Told as each device row's pull ends (a row that ends the run with an
    // error is not told).
    using RowEnded = std::function<void(const RowReport &)>;

    explicit TransferRun(TransferHost &host, TransferOptions options = {});

    RunResult run(const RowEnded &rowEnded = {});

private:
    // How the record pull on one connection ended.
    enum class PullEnd { Done, NoAnswer, InvalidReply, WriteFailed };
    PullEnd pullRecords(int row, bool &backupFailed);
    // Hands the records of one reply to the record writer. `keep` is set when a
    // record is missing from one of the files, so that the terminal must keep it.
    PullEnd storeReply(int row, const protocol::RecordsReply &reply, bool &backupFailed, std::optional<PullEnd> &keep);

    TransferHost &host_;
    TransferOptions options_;
    TerminalConnection connection_;
    RecordWriter writer_;
    // Lines of the row being pulled that went into the transfer file.
    int rowRecords_ = 0;
};

} // namespace ta::transfer
