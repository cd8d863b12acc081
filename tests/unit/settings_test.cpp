/*
 * Tests code page 1254 conversion, the parsing and writing of device-list lines, and a settings
 * folder that saves and loads path, option and device-list files. The fixture pairs a
 * ProgramFolder with a SettingsFolder built on its settingsPath(), so what the folder saves lands
 * under "Ayarlar" where program.read and program.write see the raw bytes. Tests write exact bytes,
 * call the folder, and compare the result, or compare the exact bytes it saved. Settings failures
 * surface as ta::TextError and are checked by message text. The fixture's own refusal of device
 * lists with non-loopback addresses is a std::runtime_error.
 */
#include "programfolder.h"
#include "settings/devicelist.h"
#include "settings/settingsfolder.h"
#include "text/cp1254.h"
#include "text/texterror.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace ta::settings;

TEST(Cp1254, TurkishLettersRoundTrip)
{
    // Twelve Turkish letters, a blank and the seven-letter "Aktarım" make 20 characters, and each
    // is one byte in code page 1254, so the encoded size must also be 20.
    const QString turkish = QStringLiteral("ğĞıİşŞçÇöÖüÜ Aktarım");
    const QByteArray bytes = ta::text::toCp1254(turkish);
    EXPECT_EQ(bytes.size(), turkish.size());
    // Fixed bytes from the code page table: ş is 0xFE, İ is 0xDD and the euro sign is 0x80.
    EXPECT_EQ(static_cast<unsigned char>(ta::text::toCp1254(QStringLiteral("ş"))[0]), 0xFE);
    EXPECT_EQ(static_cast<unsigned char>(ta::text::toCp1254(QStringLiteral("İ"))[0]), 0xDD);
    EXPECT_EQ(static_cast<unsigned char>(ta::text::toCp1254(QStringLiteral("€"))[0]), 0x80);
    EXPECT_EQ(ta::text::fromCp1254(bytes), turkish);
    // A character the code page cannot hold is written as a single '?'.
    EXPECT_EQ(ta::text::toCp1254(QStringLiteral("日")), QByteArray("?"));
}

TEST(Cp1254, EveryByteRoundTrips)
{
    QByteArray all;
    // All 256 byte values must survive decoding and re-encoding unchanged, including the bytes the
    // code page leaves unassigned.
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(ta::text::toCp1254(ta::text::fromCp1254(all)), all);
    // The bytes the code page leaves unassigned read as the code point of the same value.
    for (const int b : {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E}) {
        EXPECT_EQ(ta::text::fromCp1254(QByteArray(1, static_cast<char>(b))), QString(QChar(b))) << b;
        EXPECT_EQ(ta::text::toCp1254(QString(QChar(b))), QByteArray(1, static_cast<char>(b))) << b;
    }
}

TEST(DeviceList, LinesReadBySeparators)
{
    // Pairs a raw line with the DeviceLine fields id, ip and g it must parse to.
    struct Case {
        const char *line;
        DeviceLine expected;
    };
    // The format is id, then ':' and ip, then ';' and g. A missing separator leaves that field
    // empty, "01" after ';' keeps only "0", and an empty line gives a default DeviceLine.
    const Case cases[] = {
        {"001:127.0.0.21;0", {QStringLiteral("001"), QStringLiteral("127.0.0.21"), QStringLiteral("0")}},
        {"002:127.0.0.22;1", {QStringLiteral("002"), QStringLiteral("127.0.0.22"), QStringLiteral("1")}},
        // A two-character ID keeps its address instead of losing its first digit.
        {"12:127.0.0.5;1", {QStringLiteral("12"), QStringLiteral("127.0.0.5"), QStringLiteral("1")}},
        {"003:127.0.0.9", {QStringLiteral("003"), QStringLiteral("127.0.0.9"), QString()}},
        {"004;1", {QStringLiteral("004"), QString(), QStringLiteral("1")}},
        {"005:127.0.0.1;", {QStringLiteral("005"), QStringLiteral("127.0.0.1"), QString()}},
        {"006:127.0.0.1;01", {QStringLiteral("006"), QStringLiteral("127.0.0.1"), QStringLiteral("0")}},
        {"", {}},
        {"abc", {QStringLiteral("abc"), QString(), QString()}},
        {":;", {QString(), QString(), QString()}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseDeviceLine(QString::fromLatin1(c.line)), c.expected) << c.line;

    // Every line the program writes loads back as it was.
    const QString ids[] = {QStringLiteral("001"), QStringLiteral("12"), QStringLiteral("1234"), QString()};
    // deviceLineText then parseDeviceLine must give back the same DeviceLine for a three-, two-,
    // four-character and empty ID.
    for (const QString &id : ids) {
        const DeviceLine d{id, QStringLiteral("127.0.0.2"), QStringLiteral("1")};
        EXPECT_EQ(parseDeviceLine(deviceLineText(d.id, d.ip, d.g)), d) << id.toStdString();
    }
}

TEST(DeviceList, LineBreaksAndSplitting)
{
    // Every lone CR, lone LF and CRLF becomes CRLF. "\n\r" counts as two breaks, not one reversed
    // pair.
    EXPECT_EQ(normaliseLineBreaks("a\r\nb\rc\nd\r"), QByteArray("a\r\nb\r\nc\r\nd\r\n"));
    EXPECT_EQ(normaliseLineBreaks("\n\r"), QByteArray("\r\n\r\n"));
    // An empty string has no lines and a trailing CRLF adds no empty last line, but a blank line
    // between two others is kept.
    EXPECT_EQ(splitLines(QString()), QStringList());
    EXPECT_EQ(splitLines(QStringLiteral("a\r\n")), QStringList{QStringLiteral("a")});
    EXPECT_EQ(splitLines(QStringLiteral("a\r\n\r\nb")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    EXPECT_EQ(splitLines(QStringLiteral("\r\n")), QStringList{QString()});
}

// program is declared before folder, so it is built first and folder can take its settingsPath().
class SettingsFolderTest : public ::testing::Test {
protected:
    ProgramFolder program;
    SettingsFolder folder{program.settingsPath()};
};

TEST_F(SettingsFolderTest, SavesByteForByte)
{
    // The path is saved in code page 1254 with no line break, so ı becomes 0xFD and ş becomes
    // 0xFE.
    folder.savePath(kAktarFile, QStringLiteral("C:\\Aktarım\\şube.txt"));
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Aktar.txt")), QByteArray("C:\\Aktar\xFDm\\\xFE"
                                                                            "ube.txt"));
    EXPECT_EQ(folder.loadPath(kAktarFile), QStringLiteral("C:\\Aktarım\\şube.txt"));

    // Options are saved as "-1" for true and "0" for false, with no line break.
    folder.saveOption(kSaatFile, true);
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Saat.txt")), QByteArray("-1"));
    folder.saveOption(kSaatFile, false);
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Saat.txt")), QByteArray("0"));

    // Every device line, the last one included, is followed by CRLF, and an empty list leaves an
    // empty file.
    folder.saveDeviceList({QStringLiteral("001:127.0.0.21;0"), QStringLiteral("002:127.0.0.22;1")});
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Cihazlar.txt")),
              QByteArray("001:127.0.0.21;0\r\n002:127.0.0.22;1\r\n"));
    folder.saveDeviceList({});
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Cihazlar.txt")), QByteArray(""));
}

TEST_F(SettingsFolderTest, PathFilesLoseTrailingLineBreaks)
{
    // Any run of trailing CR or LF after the path is dropped on load.
    const QByteArray contents[] = {"C:\\x.txt", "C:\\x.txt\r\n", "C:\\x.txt\n", "C:\\x.txt\r", "C:\\x.txt\r\n\r\n"};
    for (const QByteArray &c : contents) {
        program.write(QStringLiteral("Ayarlar/Aktar.txt"), c);
        EXPECT_EQ(folder.loadPath(kAktarFile), QStringLiteral("C:\\x.txt")) << c.toStdString();
    }
}

TEST_F(SettingsFolderTest, OptionsFirstLine)
{
    struct Case {
        QByteArray content;
        std::optional<bool> value;
    };
    // Only the first line counts, so "1\r\n0" is true. An empty file or an empty first line gives
    // no value even when a later line has one.
    const Case cases[] = {{"-1", true},           {"0", false},       {"1\r\n0", true},
                          {"False\nTrue", false}, {"", std::nullopt}, {"\r\n1", std::nullopt},
                          {"\n-1", std::nullopt}};
    for (const auto &c : cases) {
        program.write(QStringLiteral("Ayarlar/Saat.txt"), c.content);
        EXPECT_EQ(folder.loadOption(kSaatFile), c.value) << c.content.toStdString();
    }
    // An unrecognised first line throws a TextError that quotes the value without its line break.
    program.write(QStringLiteral("Ayarlar/Saat.txt"), "yes\r\n");
    try {
        folder.loadOption(kSaatFile);
        FAIL();
    } catch (const ta::TextError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("'yes' is not a valid boolean value"));
    }
}

TEST_F(SettingsFolderTest, AnEditorsFormIsReadAsTheSiteMeantIt)
{
    // Notepad's byte order mark ("UTF-8", "Unicode"), a blank or a line break
    // around the value: read as meant. What is still no value stays an error.
    const QByteArray utf8 = "\xEF\xBB\xBF";
    // Builds little-endian UTF-16 with the FF FE mark, low byte first, so '-' (0x002D) becomes 2D
    // 00.
    const auto utf16 = [](const QString &text) {
        QByteArray b = "\xFF\xFE";
        for (const QChar c : text)
            b += QByteArray(1, static_cast<char>(c.unicode() & 0xFF))
                 + QByteArray(1, static_cast<char>(c.unicode() >> 8));
        return b;
    };
    struct OptionCase {
        QByteArray content;
        std::optional<bool> value;
        const char *error; // instead of a value
    };
    // A byte order mark is skipped and blanks around the value are trimmed, but a blank inside it
    // ("Tru e") is an error. A first line of only blanks means no value. EF BB alone is not a
    // mark, so it is read as the code page characters ï and » in the message.
    const OptionCase options[] = {
        {utf8 + "-1", true, nullptr},
        {utf8 + "0\r\n", false, nullptr},
        {"True ", true, nullptr},
        {" False\t\r\n", false, nullptr},
        {"-1 \r\n0", true, nullptr},
        {utf16(QStringLiteral("-1\r\n")), true, nullptr},
        {utf8, std::nullopt, nullptr},
        {" \r\n-1", std::nullopt, nullptr},
        {"Tru e", std::nullopt, "'Tru e' is not a valid boolean value"},
        {utf8 + "evet ", std::nullopt, "'evet' is not a valid boolean value"},
        {"\xEF\xBB-1", std::nullopt, "'\u00EF\u00BB-1' is not a valid boolean value"},
    };
    for (const OptionCase &c : options) {
        // The content is traced as hex so a failing case with non-printable bytes can still be
        // identified.
        SCOPED_TRACE(c.content.toHex().toStdString());
        program.write(QStringLiteral("Ayarlar/Saat.txt"), c.content);
        if (c.error) {
            try {
                folder.loadOption(kSaatFile);
                ADD_FAILURE();
            } catch (const ta::TextError &e) {
                EXPECT_EQ(e.text(), QString::fromUtf8(c.error));
            }
        } else {
            EXPECT_EQ(folder.loadOption(kSaatFile), c.value);
        }
    }

    const QString turkish = QStringLiteral("C:\\Aktarım\\şube.txt");
    // UTF-8 with a mark, code page 1254 with leading or trailing blanks, and UTF-16 must all load
    // as the same Turkish path.
    const QByteArray paths[] = {utf8 + turkish.toUtf8(), utf8 + turkish.toUtf8() + " \r\n",
                                "C:\\Aktar\xFDm\\\xFE"
                                "ube.txt \t",
                                "  C:\\Aktar\xFDm\\\xFEube.txt\r\n\r\n", utf16(turkish + QStringLiteral("\r\n"))};
    for (const QByteArray &c : paths) {
        program.write(QStringLiteral("Ayarlar/Aktar.txt"), c);
        EXPECT_EQ(folder.loadPath(kAktarFile), turkish) << c.toHex().toStdString();
    }

    program.write(QStringLiteral("Ayarlar/Cihazlar.txt"), utf8 + "001:127.0.0.21;0\r\n002:127.0.0.22;1\r\n");
    // The UTF-8 mark must not end up in the first row's ID.
    const auto rows = folder.loadDeviceList(99);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (DeviceLine{QStringLiteral("001"), QStringLiteral("127.0.0.21"), QStringLiteral("0")}));

    // What the program writes stays its own form: code page 1254, no mark.
    folder.savePath(kAktarFile, folder.loadPath(kAktarFile));
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Aktar.txt")), QByteArray("C:\\Aktar\xFDm\\\xFE"
                                                                            "ube.txt"));
}

TEST_F(SettingsFolderTest, DeviceListLoad)
{
    // 120 lines with zero-padded three-digit IDs. A limit of 99 keeps only the first 99 rows, so
    // the last row kept has ID "099".
    QByteArray many;
    for (int i = 1; i <= 120; ++i)
        many += QStringLiteral("%1:127.0.0.%2;0\r\n").arg(i, 3, 10, QLatin1Char('0')).arg(i).toLatin1();
    program.write(QStringLiteral("Ayarlar/Cihazlar.txt"), many);
    const auto rows = folder.loadDeviceList(99);
    ASSERT_EQ(rows.size(), 99);
    EXPECT_EQ(rows[98].id, QStringLiteral("099"));

    // LF-only breaks and an empty middle line: the blank line is kept as an empty DeviceLine, and
    // the last line is read even without a final break.
    program.write(QStringLiteral("Ayarlar/Cihazlar.txt"), "001:127.0.0.21;0\n\n002:127.0.0.22;1");
    const auto gaps = folder.loadDeviceList(99);
    ASSERT_EQ(gaps.size(), 3);
    EXPECT_EQ(gaps[1], DeviceLine{});
    EXPECT_EQ(gaps[2].ip, QStringLiteral("127.0.0.22"));
}

TEST_F(SettingsFolderTest, MissingFileAndFolderMessages)
{
    try {
        folder.loadPath(kAktarFile);
        FAIL();
    } catch (const ta::TextError &e) {
        // Only the prefix with the quoted full path is checked, since more text follows it in the
        // message.
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(folder.filePath(kAktarFile))))
            << e.what();
    }
    // A settings folder in a directory that does not exist, so saving fails with "Cannot create
    // file".
    SettingsFolder missing(program.filePath(QStringLiteral("nowhere")));
    try {
        missing.saveOption(kSaatFile, true);
        FAIL();
    } catch (const ta::TextError &e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(missing.filePath(kSaatFile))))
            << e.what();
    }
}

TEST_F(SettingsFolderTest, ReadOnlyFileKeepsItsContent)
{
    program.write(QStringLiteral("Ayarlar/Saat.txt"), "0");
    const QString path = folder.filePath(kSaatFile);
    // With the file read-only, the save must throw and leave the old "0" in place.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_THROW(folder.saveOption(kSaatFile, true), ta::TextError);
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Saat.txt")), QByteArray("0"));
    // Once the owner can write again, the same save succeeds and writes "-1".
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    folder.saveOption(kSaatFile, true);
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Saat.txt")), QByteArray("-1"));
}

// A test's device list keeps every run on this machine: the program folder
// fixture refuses one that names anything but loopback addresses.
TEST(TestDeviceLists, OnlyLoopbackAddressesAreWritten)
{
    struct Case {
        const char *list;
        bool accepted;
    };
    // Lists with 127.x.x.x addresses or no address at all are accepted. Any other address, a host
    // name or a malformed address such as 127.0.0.9004 is refused.
    const Case cases[] = {
        {"001:127.0.0.2;0\r\n002:127.255.0.9;1\r\n", true},
        {"004;1\r\n\r\n:;\r\nabc\r\n", true}, // no address at all
        {"001:127.0.0.2;0\r\n002:198.18.0.21;0\r\n", false},
        {"001:198.19.0.5;0", false},
        {"001:198.18.1.20;0", false},
        {"001:198.19.113.7;0", false},
        {"001:0.0.0.0;0", false},
        {"001:terminal.example;0", false}, // a name would be looked up first
        {"001:127.0.0.9004;0", false},
    };
    for (const Case &c : cases) {
        // A new ProgramFolder for each case, so a file written by an accepted case cannot satisfy
        // the exists check of a later refused case.
        ProgramFolder program;
        if (c.accepted) {
            EXPECT_NO_THROW(program.write(QStringLiteral("Ayarlar/Cihazlar.txt"), c.list)) << c.list;
        } else {
            EXPECT_THROW(program.write(QStringLiteral("Ayarlar/Cihazlar.txt"), c.list), std::runtime_error) << c.list;
            // writeSettings refuses the same list when it is given as its last argument.
            EXPECT_THROW(program.writeSettings("", "", "0", "0", "0", c.list), std::runtime_error) << c.list;
            // A refused list leaves no device-list file behind.
            EXPECT_FALSE(program.exists(QStringLiteral("Ayarlar/Cihazlar.txt"))) << c.list;
        }
    }
}
