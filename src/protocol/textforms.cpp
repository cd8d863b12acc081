#include "protocol/textforms.h"

#include "protocol/frame.h"

namespace ta::protocol {

QString keyText(std::uint32_t key)
{
    return QString::number(key);
}

QString macText(QByteArrayView b)
{
    QString out;
    out.reserve(17);
    for (int i = 0; i < 6; ++i) {
        if (i)
            out += QLatin1Char('-');
        out += QStringLiteral("%1").arg(byteAt(b, i), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString ipv4Text(QByteArrayView b)
{
    return QStringLiteral("%1.%2.%3.%4").arg(byteAt(b, 0)).arg(byteAt(b, 1)).arg(byteAt(b, 2)).arg(byteAt(b, 3));
}

} // namespace ta::protocol
