#include "transfer/memoryhost.h"

#include "settings/devicelist.h"

namespace ta::transfer {

MemoryTransferHost::MemoryTransferHost() : grid_(kGridRows, QStringList(kGridColumns))
{}

QString MemoryTransferHost::cell(int row, GridColumn column) const
{
    return grid_[row][static_cast<int>(column)];
}

void MemoryTransferHost::setCell(int row, GridColumn column, const QString &text)
{
    grid_[row][static_cast<int>(column)] = text;
}

void MemoryTransferHost::pump()
{
    ++pumps_;
    if (pumpHook_)
        pumpHook_();
}

void MemoryTransferHost::setDevice(int row, const QString &id, const QString &ip, const QString &g)
{
    setCell(row, GridColumn::Id, id);
    setCell(row, GridColumn::Ip, ip);
    setCell(row, GridColumn::G, g);
}

void MemoryTransferHost::setDevices(const QList<settings::DeviceLine> &devices)
{
    for (qsizetype i = 0; i < devices.size() && i + 1 < kGridRows; ++i)
        setDevice(static_cast<int>(i + 1), devices[i].id, devices[i].ip, devices[i].g);
}

int MemoryTransferHost::rowsWith(RowOutcome outcome) const
{
    const QString text = durumText(outcome);
    int n = 0;
    for (int row = 1; row < kGridRows; ++row)
        n += cell(row, GridColumn::Durum) == text ? 1 : 0;
    return n;
}

} // namespace ta::transfer
