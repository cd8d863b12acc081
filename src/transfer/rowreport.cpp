#include "transfer/rowreport.h"

namespace ta::transfer {

QString durumText(RowOutcome outcome)
{
    switch (outcome) {
    case RowOutcome::Connected:
    case RowOutcome::Stopped:
        return QStringLiteral("Bağlandı");
    case RowOutcome::NotConnected:
        return QStringLiteral("Bağlanamadı");
    case RowOutcome::NoAnswer:
        return QStringLiteral("Yanıt Yok");
    case RowOutcome::InvalidReply:
        return QStringLiteral("Geçersiz Yanıt");
    case RowOutcome::WriteFailed:
        return QStringLiteral("Yazma Hatası");
    case RowOutcome::BackupFailed:
        return QStringLiteral("Yedek Hatası");
    case RowOutcome::RequestLimit:
        return QStringLiteral("İstek Sınırı");
    case RowOutcome::OtherDevice:
        return QStringLiteral("Başka Cihaz");
    }
    return {};
}

QString outcomeText(RowOutcome outcome)
{
    return outcome == RowOutcome::Stopped ? QStringLiteral("Durduruldu") : durumText(outcome);
}

QString clockValueText(const protocol::TPanelClock &c)
{
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(c.day)
        .arg(c.month)
        .arg(c.year)
        .arg(c.hour)
        .arg(c.minute)
        .arg(c.second);
}

std::optional<qint64> clockOffsetSeconds(const protocol::TPanelClock &c, const QDateTime &pc)
{
    const QDate date(2000 + c.year, c.month, c.day);
    const QTime time(c.hour, c.minute, c.second);
    if (!date.isValid() || !time.isValid() || !pc.isValid())
        return std::nullopt;
    return pc.secsTo(QDateTime(date, time, pc.timeSpec()));
}

} // namespace ta::transfer
