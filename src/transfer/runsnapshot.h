#pragma once

#include "settings/identityfile.h"
#include "transfer/transferhost.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ta::transfer {

// What a run writes, fixed when it starts: the two paths, the two options and
// every device row with an address. The run reads nothing of its host after
// this, so an edit made while it pumps (a path typed, a cell changed, an
// option switched) waits for the next run, and the device list it saves is
// the one it pulled.
struct RunSnapshot {
    struct Row {
        int row = 0;
        QString id, ip, g;
        // The terminal the row means, where it is known (see IdentityList).
        std::optional<settings::TerminalIdentity> identity;
    };
    QString transferPath, backupFolder;
    bool syncClocks = false;
    bool deleteAfterPull = false;
    // A row whose terminal answers the run's scan from another address is
    // pulled there (otherwise it is pulled where it is listed).
    bool follow = true;
    QList<Row> rows; // in row order; rows without an address are not pulled

    // The host's values at this moment.
    static RunSnapshot of(const TransferHost &host);
    // The device list lines of the rows, as the device list file keeps them.
    QStringList deviceLines() const;
};

} // namespace ta::transfer
