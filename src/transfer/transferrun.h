#pragma once

#include "transfer/rowreport.h"
#include "transfer/runsnapshot.h"
#include "transfer/transferhost.h"
#include "transfer/transferoptions.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace ta::transfer {

struct RunResult {
    // NoTerminal: no device row has an address; nothing was pulled.
    enum Status { Completed, NoTransferPath, NoBackupFolder, NoTerminal, Failed } status = Completed;
    QStringList deviceLines;              // gathered device list lines, for a completed run
    QString error;                        // the failure's text, for a failed run
    QStringList linesEnded;               // files whose unended last line was ended after the last row was told
    QList<discovery::Sighting> sightings; // the terminals the run's scan saw
};

// One transfer run over rows 1 to rowCount()-1 of the host's grid.
//
// Every row with an address is pulled at the same time, each on a connection
// and a thread of its own, so a run takes as long as its slowest terminal.
// What one terminal's exchange does is unchanged: the clock check, the record
// requests and their pull_flag, the checks of each reply, the lines. The files
// get the lines in row order all the same (see RowOrder), and no request that
// deletes goes out before every line it deletes is on the disk.
//
// What the run writes is fixed when it starts (RunSnapshot): the paths, the
// options and every row's ID, address and G. The host is touched only from
// the calling thread: the rows' threads post their cell texts, and they reach
// the host at each pump.
class TransferRun {
public:
    // Told as each device row's pull ends, in row order: a row's report comes
    // once it and every row above it have ended. A row that ends the run with
    // an error is not told.
    using RowEnded = std::function<void(const RowReport &)>;

    explicit TransferRun(TransferHost &host, TransferOptions options = {});

    // A run with the host's values at this moment.
    RunResult run(const RowEnded &rowEnded = {});
    // A run with the values taken when it was started.
    RunResult run(const RunSnapshot &snapshot, const RowEnded &rowEnded = {});

private:
    TransferHost &host_;
    TransferOptions options_;
};

} // namespace ta::transfer
