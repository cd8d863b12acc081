#include "transfer/runsnapshot.h"

#include "settings/devicelist.h"

namespace ta::transfer {

RunSnapshot RunSnapshot::of(const TransferHost &host)
{
    RunSnapshot s;
    s.transferPath = host.transferPath();
    s.backupFolder = host.backupFolder();
    s.syncClocks = host.syncClocks();
    s.deleteAfterPull = host.deleteAfterPull();
    const int rowCount = host.rowCount();
    for (int row = 1; row < rowCount; ++row) {
        const QString ip = host.cell(row, GridColumn::Ip);
        if (!ip.isEmpty())
            s.rows.append({row, host.cell(row, GridColumn::Id), ip, host.cell(row, GridColumn::G), std::nullopt});
    }
    return s;
}

QStringList RunSnapshot::deviceLines() const
{
    QStringList lines;
    for (const Row &r : rows)
        lines.append(settings::deviceLineText(r.id, r.ip, r.g));
    return lines;
}

} // namespace ta::transfer
