#include "settings/identityfile.h"

#include "text/texterror.h"

#include <QFileInfo>

namespace ta::settings {

QString identityRowKey(const QString &id, const QString &g)
{
    QString bare = id.trimmed();
    bool digits = !bare.isEmpty();
    for (const QChar c : bare)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digits) {
        while (bare.size() > 1 && bare.front() == QLatin1Char('0'))
            bare.remove(0, 1);
    }
    return bare + QLatin1Char(';') + g.trimmed();
}

namespace {

bool isMacText(const QString &mac)
{
    if (mac.size() != 17)
        return false;
    for (int i = 0; i < 17; ++i) {
        const QChar c = mac[i];
        const bool ok = i % 3 == 2 ? c == QLatin1Char('-')
                                   : (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                                         || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

IdentityList IdentityList::parse(const QByteArray &bytes)
{
    IdentityList list;
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.lastIndexOf(QLatin1Char('='));
        const QString name = eq < 0 ? QString() : line.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        const auto bad = [&] {
            list.errors_.append(QStringLiteral("%1. satır okunamadı: \"%2\"").arg(i + 1).arg(line));
        };
        if (name == kFollowKey) {
            if (value == QLatin1String("1"))
                list.follow_ = true;
            else if (value == QLatin1String("0"))
                list.follow_ = false;
            else
                bad();
            continue;
        }
        const qsizetype semi = value.indexOf(QLatin1Char(';'));
        bool keyOk = false;
        const quint32 key = semi < 0 ? 0 : value.left(semi).trimmed().toUInt(&keyOk);
        const QString mac = semi < 0 ? QString() : value.mid(semi + 1).trimmed().toUpper();
        const qsizetype g = name.lastIndexOf(QLatin1Char(';'));
        if (eq < 0 || g < 0 || !keyOk || !isMacText(mac)) {
            bad();
            continue;
        }
        list.rows_[identityRowKey(name.left(g), name.mid(g + 1))] = {key, mac};
    }
    return list;
}

IdentityList IdentityList::load(const SettingsFolder &folder)
{
    if (!QFileInfo::exists(folder.filePath(kCihazKimlikFile)))
        return {};
    try {
        return parse(folder.readBytes(kCihazKimlikFile));
    } catch (const TextError &e) {
        IdentityList list;
        list.errors_.append(e.text());
        return list;
    }
}

QByteArray IdentityList::text() const
{
    QString text = QStringLiteral("# Cihaz kimlikleri: her cihaz satırı için \"ID;G=anahtar;MAC\".\r\n"
                                  "# adres_takibi=1: adresi değişen cihaz yeni adresinde çekilir; 0: çekilmez.\r\n");
    text += QStringLiteral("%1=%2\r\n").arg(kFollowKey, follow_ ? QStringLiteral("1") : QStringLiteral("0"));
    for (const auto &[row, identity] : rows_)
        text += QStringLiteral("%1=%2;%3\r\n").arg(row).arg(identity.key).arg(identity.mac);
    return text.toUtf8();
}

void IdentityList::save(const SettingsFolder &folder) const
{
    folder.writeBytes(kCihazKimlikFile, text());
}

std::optional<TerminalIdentity> IdentityList::of(const QString &id, const QString &g) const
{
    const auto it = rows_.find(identityRowKey(id, g));
    if (it == rows_.end())
        return std::nullopt;
    return it->second;
}

bool IdentityList::set(const QString &id, const QString &g, const TerminalIdentity &identity)
{
    TerminalIdentity &slot = rows_[identityRowKey(id, g)];
    const bool changed = !(slot == identity);
    slot = identity;
    return changed;
}

bool IdentityList::clear(const QString &id, const QString &g)
{
    return rows_.erase(identityRowKey(id, g)) > 0;
}

} // namespace ta::settings
