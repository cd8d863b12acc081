#pragma once

#include "transfer/grid.h"

#include <QString>

namespace ta::transfer {

// What the run needs of whoever shows it: the main window, or a grid kept in
// memory (the command line, tests, benchmarks). The run reads the values
// once, when it starts (RunSnapshot): changes made while it pumps wait for the
// next run.
class TransferHost {
public:
    virtual ~TransferHost() = default;

    virtual int rowCount() const = 0; // header row included
    virtual QString cell(int row, GridColumn column) const = 0;
    virtual void setCell(int row, GridColumn column, const QString &text) = 0;
    virtual QString transferPath() const = 0; // "Aktarım Dosya"
    virtual QString backupFolder() const = 0; // "Yedek Klasör"
    virtual bool syncClocks() const = 0;      // "Saatleri Güncelle"
    virtual bool deleteAfterPull() const = 0; // "Kayıt Çektikten Sonra Verileri Sil"
    // Lets pending events run and the view repaint (the host may do so less often).
    virtual void pump() = 0;
    // The clock label's text ("Time: 9/12/24 16:25:33").
    virtual void setClockText(const QString &text) = 0;
};

} // namespace ta::transfer
