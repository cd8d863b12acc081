#include "transfer/runlog.h"

#include "platform/filesteps.h"

#include <QDir>
#include <QFileInfo>

namespace ta::transfer {

namespace {

const QString kSeparator = QStringLiteral(" | ");
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

QString startText(RunStart start)
{
    switch (start) {
    case RunStart::Button:
        return QStringLiteral("Kayıtları Çek");
    case RunStart::Automatic:
        return QStringLiteral("Otomatik Aktar");
    case RunStart::CommandLine:
        return QStringLiteral("komut satırı (--transfer)");
    }
    return {};
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("evet") : QStringLiteral("hayır");
}

QString secondsText(double seconds)
{
    return QString::number(seconds, 'f', 2) + QStringLiteral(" sn");
}

// A signed number of seconds: "+3600", "-5", "0".
QString signedText(qint64 value)
{
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

QString clockField(const RowReport &r)
{
    if (!r.clockChecked || r.outcome == RowOutcome::NotConnected)
        return QStringLiteral("saat -");
    if (!r.clock)
        return QStringLiteral("saat okunamadı");
    return QStringLiteral("saat %1 %2")
        .arg(clockValueText(*r.clock), r.clockSet ? QStringLiteral("(ayarlandı)") : QStringLiteral("(doğru)"));
}

} // namespace

QString logFolderBeside(const QString &settingsFolder)
{
    return QDir::cleanPath(QDir(settingsFolder).filePath(QStringLiteral("../Log")));
}

QString rowText(const RowReport &r)
{
    QStringList fields{QStringLiteral("SATIR %1").arg(r.row), QStringLiteral("ID %1").arg(r.id),
                       QStringLiteral("IP %1").arg(r.ip), outcomeText(r.outcome),
                       QStringLiteral("%1 kayıt").arg(r.records)};
    // Records a stopped run had written and its terminal had not deleted:
    // counted above, not written again.
    if (r.recognised > 0)
        fields << QStringLiteral("%1 kayıt önceden yazılmış").arg(r.recognised);
    fields << (r.outcome == RowOutcome::NotConnected ? QStringLiteral("yedek -")
               : r.backupComplete                    ? QStringLiteral("yedek tam")
                                                     : QStringLiteral("yedek eksik"))
           << clockField(r) << secondsText(r.seconds);
    // Added at the line's end, so that what reads the older fields reads them
    // where they always were.
    fields << (r.clockOffset ? QStringLiteral("saat farkı %1 sn").arg(signedText(*r.clockOffset))
                             : QStringLiteral("saat farkı -"))
           << (r.recordTotal ? QStringLiteral("cihazda %1 kayıt").arg(*r.recordTotal) : QStringLiteral("cihazda -"))
           // The G cell, so that the health of two rows with one ID is told apart.
           << QStringLiteral("G %1").arg(r.g.isEmpty() ? QStringLiteral("-") : r.g);
    // Where the row's terminal was, when the run's scan found it elsewhere or
    // found another terminal at the row's address.
    if (!r.listedIp.isEmpty())
        fields << QStringLiteral("adres değişti: %1 → %2 (%3)").arg(r.listedIp, r.ip, r.mac);
    if (!r.foundMac.isEmpty())
        fields << QStringLiteral("beklenen MAC %1, yanıt veren MAC %2")
                      .arg(r.mac.isEmpty() ? QStringLiteral("-") : r.mac, r.foundMac);
    if (!r.seenAt.isEmpty())
        fields << QStringLiteral("cihaz şimdi %1 adresinde (%2)").arg(r.seenAt, r.mac);
    return fields.join(kSeparator);
}

RunLog::RunLog(QString folder, std::function<QDateTime()> now) : folder_(std::move(folder)), now_(std::move(now))
{}

QString RunLog::filePath(const QDateTime &at) const
{
    return QDir::toNativeSeparators(
        QDir(folder_).filePath(QStringLiteral("Aktarim-%1.log").arg(at.date().toString(QStringLiteral("yyyy-MM")))));
}

QString RunLog::append(const QString &text)
{
    const QDateTime at = now_();
    const QString line = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + kSeparator + text;
    const QString path = filePath(at);
    QByteArray bytes;
    if (!QFileInfo::exists(path) || QFileInfo(path).size() == 0)
        bytes = kByteOrderMark;
    bytes += line.toUtf8();
    bytes += "\r\n";
    platform::FileSteps &steps = platform::fileSteps();
    const bool written = steps.append(path, bytes) || (steps.createFolder(folder_) && steps.append(path, bytes));
    if (!written && !failed_) {
        failed_ = true;
        if (onFailure_)
            onFailure_(QStringLiteral("Günlük dosyasına yazılamıyor: \"%1\". Aktarım günlüksüz sürüyor.").arg(path));
    }
    return line;
}

QString RunLog::runStarted(RunStart start, bool syncClocks, bool deleteAfterPull)
{
    rows_ = pulled_ = records_ = 0;
    started_ = now_();
    return append(QStringList{QStringLiteral("BAŞLADI"), startText(start),
                              QStringLiteral("Saatleri Güncelle: ") + yesNo(syncClocks),
                              QStringLiteral("Verileri Sil: ") + yesNo(deleteAfterPull)}
                      .join(kSeparator));
}

QString RunLog::rowEnded(const RowReport &report)
{
    ++rows_;
    if (report.pulledToEnd())
        ++pulled_;
    records_ += report.records;
    return append(rowText(report));
}

QString RunLog::runEnded(const QString &error)
{
    QStringList fields{error.isEmpty() ? QStringLiteral("BİTTİ") : QStringLiteral("HATA")};
    if (!error.isEmpty())
        fields << error;
    fields << QStringLiteral("%1 cihaz: %2 tamam, %3 sorunlu").arg(rows_).arg(pulled_).arg(rows_ - pulled_)
           << QStringLiteral("%1 kayıt").arg(records_);
    if (started_.isValid())
        fields << secondsText(static_cast<double>(started_.msecsTo(now_())) / 1000.0);
    return append(fields.join(kSeparator));
}

QString RunLog::heldLinesWritten(int files, qint64 lines)
{
    return append(QStringList{QStringLiteral("BEKLEYEN"),
                              QStringLiteral("önceki çalışmadan %1 bekleyen dosya").arg(files),
                              QStringLiteral("%1 kayıt dosyalara yazıldı").arg(lines)}
                      .join(kSeparator));
}

QString RunLog::lineEnded(const QString &file)
{
    return append(QStringList{QStringLiteral("YARIM SATIR"), file,
                              QStringLiteral("dosya satır sonu olmadan bitiyordu: satır sonu eklendi")}
                      .join(kSeparator));
}

QString RunLog::runNotStarted(RunStart start, const QString &reason)
{
    return append(QStringList{QStringLiteral("BAŞLAMADI"), startText(start), reason}.join(kSeparator));
}

QString RunLog::networkSet(const NetworkSettings &s)
{
    return append(QStringList{QStringLiteral("SET"), QStringLiteral("key ") + s.key, QStringLiteral("MAC ") + s.mac,
                              QStringLiteral("new MAC ") + s.newMac, QStringLiteral("NetBIOS ") + s.netBiosName,
                              QStringLiteral("IP ") + s.ip, QStringLiteral("mask ") + s.subnetMask,
                              QStringLiteral("gateway ") + s.gateway,
                              QStringLiteral("DHCP&Ip Gleaning ") + s.dhcpIpGleaning}
                      .join(kSeparator));
}

QString RunLog::networkReset(const QString &key, const QString &mac, int eraseByte)
{
    const QString erase = eraseByte == 0   ? QStringLiteral("keep memory (0)")
                          : eraseByte == 1 ? QStringLiteral("erase memory (1)")
                                           : QStringLiteral("erase memory byte %1").arg(eraseByte);
    return append(
        QStringList{QStringLiteral("RESET"), QStringLiteral("key ") + key, QStringLiteral("MAC ") + mac, erase}.join(
            kSeparator));
}

} // namespace ta::transfer
