#pragma once

#include "settings/settingsfolder.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <map>
#include <optional>

namespace ta::settings {

// Our own file beside the six: which terminal each device row means, and
// whether a run follows a terminal that answers from another address.
inline const QString kCihazKimlikFile = QStringLiteral("CihazKimlik.txt");
inline const QString kFollowKey = QStringLiteral("adres_takibi");

// A terminal as discovery names it: its key and MAC address (text forms of
// the Discoverer2 table).
struct TerminalIdentity {
    quint32 key = 0;
    QString mac;
    friend bool operator==(const TerminalIdentity &, const TerminalIdentity &) = default;
};

// A device row's name in the file: its ID (without leading zeros: "003" and
// "3" are one ID) and its G cell. The address is not part of it: it is what
// may change.
QString identityRowKey(const QString &id, const QString &g);

// The file's content. Lines `ID;G=key;MAC` (one per device row) and
// `adres_takibi=1` or `0`; `#` starts a comment. A file that is not there
// holds nothing and follows.
class IdentityList {
public:
    // Reads the file; a line that cannot be read is left out and said in
    // errors() (a file that cannot be read at all: one error, nothing known).
    static IdentityList load(const SettingsFolder &folder);
    // Writes the whole file anew. Throws TextError.
    void save(const SettingsFolder &folder) const;

    bool follow() const { return follow_; }
    void setFollow(bool follow) { follow_ = follow; }
    std::optional<TerminalIdentity> of(const QString &id, const QString &g) const;
    // Whether it changed anything.
    bool set(const QString &id, const QString &g, const TerminalIdentity &identity);
    bool clear(const QString &id, const QString &g);
    const QStringList &errors() const { return errors_; }

    // The text of the file.
    QByteArray text() const;
    static IdentityList parse(const QByteArray &text);

private:
    bool follow_ = true;
    std::map<QString, TerminalIdentity> rows_;
    QStringList errors_;
};

} // namespace ta::settings
