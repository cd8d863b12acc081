#pragma once

#include "protocol/frame.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <iterator>
#include <list>
#include <optional>

namespace ta::discovery {

inline constexpr int kLogExtInfoPayload = protocol::kLogExtInfoLength - protocol::kHeadSize; // 44
inline constexpr int kIOInfoPayload = protocol::kIOInfoLength - protocol::kHeadSize;         // 4
inline constexpr int kNameInfoPayload = protocol::kNameInfoLength - protocol::kHeadSize;     // 22

// How many senders each status cache keeps; the one first seen longest ago goes.
inline constexpr qsizetype kStatusCacheSenders = 4096;

// The last cmdLogExtInfo payload seen from one sender.
class TPanelLogExtInfo {
public:
    QString Ip;
    QByteArray Info; // 44 bytes, as received
};

// The last cmdIOInfo payload seen from one sender.
class TPanelIOInfo {
public:
    QString Ip;
    QByteArray Info; // 4 bytes, as received
};

// The last status payload of each sender, for at most `capacity` senders: a
// sender is found by its address text in constant time, and when a new sender
// would exceed the bound, the one first seen longest ago is dropped (its next
// status counts as new again). Iterates in order of first arrival.
template <typename Entry>
class StatusCache {
public:
    using const_iterator = typename std::list<Entry>::const_iterator;

    explicit StatusCache(qsizetype capacity = kStatusCacheSenders) : capacity_(capacity < 1 ? 1 : capacity) {}
    StatusCache(const StatusCache &) = delete; // the index points into the entries
    StatusCache &operator=(const StatusCache &) = delete;

    // Keeps `payload` as the sender's last status; true when it is new or changed.
    bool update(const QString &ip, QByteArrayView payload)
    {
        const auto found = index_.constFind(ip);
        if (found != index_.cend()) {
            Entry &entry = *found.value();
            if (entry.Info == payload)
                return false;
            entry.Info = payload.toByteArray();
            return true;
        }
        if (qsizetype(entries_.size()) >= capacity_) {
            index_.remove(entries_.front().Ip);
            entries_.pop_front();
        }
        entries_.push_back(Entry{ip, payload.toByteArray()});
        index_.insert(ip, std::prev(entries_.end()));
        return true;
    }

    const Entry *find(const QString &ip) const
    {
        const auto found = index_.constFind(ip);
        return found != index_.cend() ? &*found.value() : nullptr;
    }
    qsizetype size() const { return qsizetype(entries_.size()); }
    qsizetype capacity() const { return capacity_; }
    const_iterator begin() const { return entries_.cbegin(); }
    const_iterator end() const { return entries_.cend(); }

private:
    qsizetype capacity_;
    std::list<Entry> entries_; // oldest first
    QHash<QString, typename std::list<Entry>::iterator> index_;
};

// The per-sender caches, owned by the main window for the program's life.
struct PanelStatusLists {
    StatusCache<TPanelLogExtInfo> LogExtInfoList;
    StatusCache<TPanelIOInfo> IOInfoList;
};

// One status to report: its kind, the sender and the one-line description.
struct StatusReport {
    protocol::DatagramKind kind;
    QString ip;
    QString description;
};

// The command name of a status kind ("cmdLogExtInfo", "cmdIOInfo", "cmdNameInfo").
QString statusKindName(protocol::DatagramKind kind);

// Takes one status datagram's payload from `ip`: a cmdLogExtInfo or cmdIOInfo
// is reported when it is new or changed for that sender (and the cache is
// updated), every cmdNameInfo is reported. std::nullopt: nothing to report.
std::optional<StatusReport> takeStatus(PanelStatusLists &lists, protocol::DatagramKind kind, QByteArrayView payload,
                                       const QString &ip);

// The description texts of the three kinds.
QString logExtInfoText(QByteArrayView payload44);
QString ioInfoText(QByteArrayView payload4);
QString nameInfoText(QByteArrayView payload22, const QString &ip);

} // namespace ta::discovery
