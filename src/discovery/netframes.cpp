/*
 * Builds the frames the Discoverer2 window sends and parses the texts typed into it. A set-network
 * frame is made in two calls: beginSetNetwork writes the key and both MAC addresses, and
 * finishSetNetwork writes the name, addresses and DHCP value. macChanged compares the typed MAC
 * with the selection. Reset frames share the key-and-MAC writing.
 */
#include "discovery/netframes.h"

#include "protocol/payloads.h"
#include "protocol/textforms.h"
#include "text/cp1254.h"
#include "text/numbertext.h"

namespace ta::discovery {

using namespace ta::protocol;

namespace {

const QString kDash = QStringLiteral("-");

bool isBlank(QChar c)
{
    // Every code unit up to the space, control characters included, counts as blank.
    return c.unicode() <= u' ';
}

} // namespace

bool isValidSelection(const Selection &s)
{
    for (const QString *label : {&s.no, &s.key, &s.mac})
        if (label->isEmpty() || *label == kDash)
            return false;
    return true;
}

QByteArray discoverRequest()
{
    TDeviceFrame frame(cmdDiscover, kDiscoverLength);
    frame.setByte(kHeadSize, 0x00); // the one payload byte
    return frame.bytes();
}

std::array<std::uint8_t, 6> macBytes(const QString &text)
{
    std::array<std::uint8_t, 6> out{};
    // Pairs are taken at offsets 0, 3, 6 and so on up to 15, whatever the separators are, so
    // "00-04-A3-12-34-56" yields "$00" through "$56"; only the low byte of each value is kept.
    for (int i = 0; i < 6; ++i)
        out[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(text::integerText(QLatin1Char('$') + text.mid(3 * i, 2)) & 0xFF);
    return out;
}

QStringList dottedFields(const QString &text)
{
    QStringList fields;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && isBlank(text[i]))
            ++i;
    };
    skipBlanks();
    // Trace: ' 10 . 0.1."a""b"' gives 10, 0, 1 and a"b, and '1..2' gives 1, an empty field and 2.
    // Blanks alone also split, so '1 2' gives 1 and 2. An unclosed quote runs to the end.
    while (i < n) {
        QString field;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && !isBlank(text[i]) && text[i] != QLatin1Char('.'))
                ++i;
            field = text.mid(start, i - start);
        }
        fields << field;
        skipBlanks();
        if (i < n && text[i] == QLatin1Char('.')) {
            // Only a dot that is the very last character adds an empty field: '1.2.' gives three
            // fields, while '1.2. ' gives two.
            if (i + 1 == n)
                fields << QString();
            ++i;
            skipBlanks();
        }
    }
    return fields;
}

std::array<std::uint8_t, 4> addressBytes(const QString &text)
{
    std::array<std::uint8_t, 4> out{};
    if (text.isEmpty())
        return out;
    const QStringList fields = dottedFields(text);
    const auto invalid = [&] {
        return InvalidAddressError(QStringLiteral("'%1' is not a valid IP address").arg(text));
    };
    // So '1.2.3' and '1.2.3.4.5' throw, as do fields such as '256' or '-1'.
    if (fields.size() != 4)
        throw invalid();
    for (int i = 0; i < 4; ++i) {
        const auto v = text::tryIntegerText(fields[i]);
        if (!v || *v < 0 || *v > 255)
            throw invalid();
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*v);
    }
    return out;
}

namespace {

// Key (low 32 bits of a 64-bit integer text) and current MAC, where cmdSetNetwork
// and cmdReset both keep them.
static_assert(SetNetworkField::key == ResetField::key && SetNetworkField::mac == ResetField::mac);

void writeKeyAndMac(TDeviceFrame &frame, const Selection &selection)
{
    // Only the low 32 bits of the 64-bit key text are sent, so 4294967297 goes out as 1.
    frame.setU32LE(ResetField::key, static_cast<std::uint32_t>(text::integer64Text(selection.key) & 0xFFFFFFFF));
    frame.setBytes(ResetField::mac, macBytes(selection.mac));
}

} // namespace

TDeviceFrame beginSetNetwork(const Selection &selection, const QString &newMacText)
{
    TDeviceFrame frame(cmdSetNetwork, kSetNetworkLength);
    writeKeyAndMac(frame, selection);
    frame.setBytes(SetNetworkField::new_mac, macBytes(newMacText));
    return frame;
}

bool macChanged(const Selection &selection, const QString &newMacText)
{
    // Trimmed of blanks and control characters at both ends only.
    qsizetype first = 0;
    qsizetype last = newMacText.size();
    while (first < last && isBlank(newMacText[first]))
        ++first;
    while (last > first && isBlank(newMacText[last - 1]))
        --last;
    // Case matters: 'a3' against 'A3' counts as a change.
    return newMacText.mid(first, last - first) != selection.mac;
}

void finishSetNetwork(TDeviceFrame &frame, const QString &name, const QString &ip, const QString &mask,
                      const QString &gateway, const QString &dhcp)
{
    // At most kNetBiosNameSize characters are encoded and at most that many bytes are written;
    // name bytes past a shorter name are left as the frame holds them.
    const QByteArray nameBytes = text::toCp1254(name.left(kNetBiosNameSize));
    for (qsizetype i = 0; i < nameBytes.size() && i < kNetBiosNameSize; ++i)
        frame.setByte(SetNetworkField::name + static_cast<int>(i), static_cast<std::uint8_t>(nameBytes[i]));
    // An invalid address throws InvalidAddressError after the name is already in the frame; ip is
    // checked before mask and gateway.
    frame.setBytes(SetNetworkField::ip, addressBytes(ip));
    frame.setBytes(SetNetworkField::mask, addressBytes(mask));
    frame.setBytes(SetNetworkField::gateway, addressBytes(gateway));
    frame.setLow8(SetNetworkField::dhcp, text::integerText(dhcp));
}

QByteArray resetRequest(const Selection &selection, std::int32_t eraseMemory)
{
    TDeviceFrame frame(cmdReset, kResetLength);
    writeKeyAndMac(frame, selection);
    frame.setLow8(ResetField::erase_memory, eraseMemory);
    return frame.bytes();
}

QString idToMacText(std::int32_t id)
{
    // Read as unsigned and masked, so the top byte of the id is dropped: id 0x00123456 gives the
    // bytes 00 04 A3 12 34 56.
    const auto v = static_cast<std::uint32_t>(id);
    const std::array<char, 6> bytes{0x00,
                                    0x04,
                                    static_cast<char>(0xA3),
                                    static_cast<char>((v >> 16) & 0xFF),
                                    static_cast<char>((v >> 8) & 0xFF),
                                    static_cast<char>(v & 0xFF)};
    return macText(QByteArrayView(bytes.data(), 6));
}

} // namespace ta::discovery
