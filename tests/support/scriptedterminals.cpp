#include "scriptedterminals.h"

#include "protocol/frame.h"
#include "protocol/payloads.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <thread>

using namespace ta::protocol;
using ta::transfer::TerminalLink;

namespace {
constexpr auto kLongestWait = std::chrono::seconds(5);
} // namespace

// One row's connection to a terminal of the set.
class ScriptedTerminals::Link final : public TerminalLink {
public:
    explicit Link(ScriptedTerminals &terminals) : terminals_(terminals) {}
    ~Link() override { close(); }

    bool connectTo(const QString &host, quint16) override
    {
        close();
        std::lock_guard lock(terminals_.m_);
        if (!terminals_.sites_.contains(host))
            return false;
        address_ = host;
        Site &site = terminals_.sites_[host];
        ++site.open;
        delayMs_ = site.config.delayMs;
        cursor_ = 0;
        total_ = -1;
        replies_ = 0;
        return true;
    }

    void close() override
    {
        frame_.clear();
        pending_.clear();
        if (address_.isEmpty())
            return;
        {
            std::lock_guard lock(terminals_.m_);
            Site &site = terminals_.sites_[address_];
            --site.open;
            ++site.closed;
        }
        terminals_.closed_.notify_all();
        address_.clear();
    }

    void send(const QByteArray &frame) override
    {
        frame_.clear();
        pending_.clear();
        if (address_.isEmpty() || frame.size() < kHeadSize)
            return;
        const std::uint8_t command = byteAt(frame, kCommandByte);
        std::unique_lock lock(terminals_.m_);
        Site &site = terminals_.sites_[address_];
        if (command == cmdGetRecords && frame.size() == kGetRecordsLength) {
            pending_ = recordsReply(lock, site, byteAt(frame, GetRecordsField::pull_flag));
        } else if (command == cmdGetTime) {
            TDeviceFrame reply(cmdTimeReply, kTimeReplyLength);
            const QDateTime now = QDateTime::currentDateTime().addSecs(site.config.clockOffsetS);
            reply.setLow8(ClockField::day, now.date().day());
            reply.setLow8(ClockField::month, now.date().month());
            reply.setLow8(ClockField::year, now.date().year() - 2000);
            reply.setLow8(ClockField::weekday, now.date().dayOfWeek() % 7 + 1);
            reply.setLow8(ClockField::hour, now.time().hour());
            reply.setLow8(ClockField::minute, now.time().minute());
            reply.setLow8(ClockField::second, now.time().second());
            pending_ = reply.bytes();
        } else if (command == cmdSetTime && frame.size() == kSetTimeLength) {
            const TPanelClock set = TPanelClock::decode(frame);
            const QDateTime to(QDate(2000 + set.year, set.month, set.day), QTime(set.hour, set.minute, set.second));
            if (to.isValid())
                site.config.clockOffsetS = QDateTime::currentDateTime().secsTo(to);
            ++site.clocksSet;
            pending_ = TDeviceFrame(cmdSetTimeReply, kSetTimeReplyLength).bytes();
        }
    }

    Reply receive(std::uint8_t expectedCommand, std::span<const std::uint8_t> acceptedLengths) override
    {
        frame_.clear();
        if (pending_.isEmpty())
            return Reply::NoAnswer;
        const QByteArray got = std::exchange(pending_, {});
        if (expectedCommand == cmdRecordsReply && delayMs_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        switch (judgeReply(got, expectedCommand, acceptedLengths)) {
        case ReplyState::Complete:
            frame_ = got;
            return Reply::Complete;
        case ReplyState::Invalid:
            return Reply::Invalid;
        case ReplyState::Partial:
            break;
        }
        return Reply::NoAnswer;
    }

    const QByteArray &frame() const override { return frame_; }

private:
    // Called with the terminals' lock held (it may wait, letting it go).
    QByteArray recordsReply(std::unique_lock<std::mutex> &lock, Site &site, int pullFlag)
    {
        if (pullFlag == 0 || total_ < 0) {
            cursor_ = 0;
            total_ = static_cast<int>(site.store.size());
        }
        if (pullFlag == 2) {
            ++site.deletingRequests;
            terminals_.closed_.notify_all();
        }
        if (pullFlag == 2 && site.deletingRequests == site.config.lostDeletingRequest)
            return {};
        if (pullFlag == 2) {
            site.store.remove(0, std::min<qsizetype>(cursor_, site.store.size()));
            cursor_ = 0;
        }
        const int replyNo = ++replies_;
        if (replyNo >= site.config.waitFromReply
            && (!site.config.waitFor.isEmpty() || !site.config.waitForDeletingAt.isEmpty())) {
            const QStringList waitFor = site.config.waitFor;
            const QString deletingAt = site.config.waitForDeletingAt;
            terminals_.closed_.wait_for(lock, kLongestWait, [&] {
                const auto deleting = terminals_.sites_.constFind(deletingAt);
                return std::all_of(waitFor.cbegin(), waitFor.cend(),
                                   [&](const QString &other) {
                                       const auto it = terminals_.sites_.constFind(other);
                                       return it == terminals_.sites_.cend() || (it->open == 0 && it->closed > 0);
                                   })
                       && (deleting == terminals_.sites_.cend() || deleting->deletingRequests > 0);
            });
        }
        // The site may have moved in the map while the lock was let go.
        Site &now = terminals_.sites_[address_];
        const int count = std::clamp<int>(static_cast<int>(now.store.size()) - cursor_, 0, now.config.batch);
        TDeviceFrame reply(cmdRecordsReply, recordsReplyLength(count));
        reply.setLow8(RecordsReplyField::record_count, count);
        reply.setU32LE(RecordsReplyField::record_total, static_cast<std::uint32_t>(total_));
        QList<int> numbers;
        for (int i = 0; i < count; ++i) {
            const SimRecord &record = now.store[cursor_ + i];
            const QByteArray bytes = record.encode();
            reply.setBytes(RecordsReplyField::record(i),
                           std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size())));
            numbers << record.record_no;
        }
        QByteArray bytes = reply.bytes();
        if (replyNo == now.config.invalidReply) {
            bytes[kCommandByte] = static_cast<char>(0xB7);
            return bytes;
        }
        cursor_ += count;
        if (count > 0)
            now.replies << numbers;
        return bytes;
    }

    ScriptedTerminals &terminals_;
    QString address_; // empty: not connected
    int delayMs_ = 0;
    int cursor_ = 0;
    int total_ = -1;
    int replies_ = 0;
    QByteArray pending_;
    QByteArray frame_;
};

void ScriptedTerminals::add(const Terminal &terminal)
{
    std::lock_guard lock(m_);
    Site &site = sites_[terminal.address];
    site.config = terminal;
    site.store = terminal.records;
}

void ScriptedTerminals::configure(const QString &address, const QStringList &waitFor, int waitFromReply)
{
    std::lock_guard lock(m_);
    Site &site = sites_[address];
    site.config.waitFor = waitFor;
    site.config.waitFromReply = waitFromReply;
}

std::unique_ptr<TerminalLink> ScriptedTerminals::link()
{
    return std::make_unique<Link>(*this);
}

QList<SimRecord> ScriptedTerminals::stored(const QString &address) const
{
    std::lock_guard lock(m_);
    return sites_.value(address).store;
}

QList<QList<int>> ScriptedTerminals::replies(const QString &address) const
{
    std::lock_guard lock(m_);
    return sites_.value(address).replies;
}

int ScriptedTerminals::clocksSet(const QString &address) const
{
    std::lock_guard lock(m_);
    return sites_.value(address).clocksSet;
}

ScriptedTerminals::State ScriptedTerminals::state() const
{
    std::lock_guard lock(m_);
    State s;
    for (auto it = sites_.cbegin(); it != sites_.cend(); ++it) {
        s.stored.insert(it.key(), it->store);
        s.config.insert(it.key(), it->config);
    }
    return s;
}

void ScriptedTerminals::restore(const State &state)
{
    std::lock_guard lock(m_);
    sites_.clear();
    for (auto it = state.config.cbegin(); it != state.config.cend(); ++it) {
        Site &site = sites_[it.key()];
        site.config = *it;
        site.store = state.stored.value(it.key());
    }
}
