// S19 parsing and loading: a table of single lines, then whole files, made by
// srec_cat (a tool none of us wrote) and by hand.
#include <QRandomGenerator>
#include <QTest>

#include "mvload/s19.h"
#include "testkit.h"

// An S1 record; countFix and sumFix spoil the count and the checksum.
static QByteArray S1(quint16 address, const QByteArray& data, int countFix = 0, int sumFix = 0)
{
    QByteArray bytes;
    bytes += char(data.size() + 3 + countFix);
    bytes += char(address >> 8);
    bytes += char(address & 0xFF);
    bytes += data;
    quint8 sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    bytes += char(quint8(~sum + sumFix));
    return "S1" + bytes.toHex().toUpper();
}

static QByteArray Counting(int first, int n)
{
    QByteArray data;
    for (int i = 0; i < n; i++)
        data += char(first + i);
    return data;
}

class TestS19 : public QObject {
    Q_OBJECT

private slots:
    void ParseLine_data();
    void ParseLine();
    void SrecCatFiles_data();
    void SrecCatFiles();
    void LineEndsLoadTheSame();
    void HandMadeFile();
    void LongLineIsCutIntoPieces();
    void OpenAndReadErrors();

private:
    QTemporaryDir m_dir;
};

void TestS19::ParseLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::addColumn<int>("address");   // where the data went
    QTest::addColumn<QByteArray>("data");

    const QByteArray sixteen = Counting(1, 16);
    QTest::newRow("16 bytes at 8000") << S1(0x8000, sixteen) << "" << 0x8000 << sixteen;
    QTest::newRow("no data, 10 chars") << QByteArray("S1030000FC") << "" << 0 << QByteArray();
    QTest::newRow("wraps past FFFF") << S1(0xFFFE, "\xAA\xBB\xCC\xDD") << "" << 0xFFFE
                                     << QByteArray("\xAA\xBB\xCC\xDD");
    QTest::newRow("count one too large") << S1(0x8000, sixteen, +1) << "Line ignored. Wrong byte count."
                                         << 0 << QByteArray();
    QTest::newRow("bad checksum") << S1(0x8000, sixteen, 0, 1) << "Line ignored. Invalid checksum." << 0
                                  << QByteArray();
    QTest::newRow("lower case") << S1(0x80AB, sixteen).toLower().replace("s1", "S1")
                                << "Invalid char at pos 7" << 0 << QByteArray();
    QTest::newRow("blank inside") << QByteArray("S1030 00FC") << "Invalid char at pos 6" << 0 << QByteArray();
    QTest::newRow("S0") << QByteArray("S00600004844521B") << "Non S1 line. Ignored." << 0 << QByteArray();
    QTest::newRow("S5") << QByteArray("S5030001FB") << "Non S1 line. Ignored." << 0 << QByteArray();
    QTest::newRow("S9") << QByteArray("S9030000FC") << "Non S1 line. Ignored." << 0 << QByteArray();
    QTest::newRow("not S") << QByteArray(":10000000") << "Non S line. Ignored." << 0 << QByteArray();
    QTest::newRow("lower s") << QByteArray("s1030000FC") << "Non S line. Ignored." << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray() << "Non S line. Ignored." << 0 << QByteArray();
    QTest::newRow("just S") << QByteArray("S") << "Non S1 line. Ignored." << 0 << QByteArray();
    QTest::newRow("odd length") << QByteArray("S1030000FC0") << "Invalid line length" << 0 << QByteArray();
    QTest::newRow("8 chars") << QByteArray("S1020000") << "Invalid line length" << 0 << QByteArray();
    // the length is judged before the characters, the characters before the sum
    QTest::newRow("odd with junk") << QByteArray("S10300zzFC0") << "Invalid line length" << 0 << QByteArray();
    QTest::newRow("junk and bad sum") << QByteArray("S1030000zz") << "Invalid char at pos 9" << 0 << QByteArray();
    QTest::newRow("bad sum and count") << S1(0x8000, sixteen, 1, 1) << "Line ignored. Invalid checksum." << 0
                                       << QByteArray();
}

void TestS19::ParseLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, error);
    QFETCH(int, address);
    QFETCH(QByteArray, data);
    T64k image;
    QString raised;
    try {
        ParseS19Line(image, line);
    } catch (const ES19Error& e) {
        raised = e.Message();
    }
    QCOMPARE(raised, error);
    QCOMPARE(image.UsedCount(), int(data.size()));
    for (int k = 0; k < data.size(); k++) {
        const quint16 at = quint16(address + k);
        QVERIFY(image.Used(at));
        QCOMPARE(image.Read(at), quint8(data[k]));
    }
}

void TestS19::SrecCatFiles_data()
{
    QTest::addColumn<int>("blockSize"); // data bytes per record
    QTest::newRow("16 per line") << 16;
    // 122 data bytes make a line of 254 characters; 123 make 256, which is
    // cut at 255 and so never parses: only the shorter last records load.
    QTest::newRow("122 per line") << 122;
    QTest::newRow("123 per line") << 123;
}

void TestS19::SrecCatFiles()
{
    QFETCH(int, blockSize);
    // Random bytes at 0x8000 and 0xC000, and the last bytes of the space.
    struct Part {
        int address;
        QByteArray bytes;
    } parts[] = {{0x8000, QByteArray(0x300, 0)}, {0xC000, QByteArray(0x40, 0)}, {0xFFF0, QByteArray(0x10, 0)}};
    QStringList args;
    for (Part& part : parts) {
        for (char& ch : part.bytes)
            ch = char(QRandomGenerator::global()->bounded(256));
        args << WriteFile(m_dir, QString::number(part.address) + ".bin", part.bytes) << "-binary" << "-offset"
             << QString::number(part.address);
    }
    const QString out = m_dir.filePath("out.s19");
    QVERIFY(SrecCat(args + QStringList{"-o", out, "-Motorola", "-address-length=2", "-Output_Block_Size",
                                       QString::number(blockSize)}));

    T64k image, expected;
    S19Load(image, out);
    for (const Part& part : parts) {
        const int size = int(part.bytes.size());
        const int skipped = blockSize > 122 ? size / blockSize * blockSize : 0;
        for (int i = skipped; i < size; i++)
            expected.Write(quint16(part.address + i), quint8(part.bytes[i]));
    }
    QCOMPARE(CompareImages(image, expected), QString());
    QVERIFY(image.UsedCount() > 0);
}

void TestS19::LineEndsLoadTheSame()
{
    const QString lf = m_dir.filePath("lf.s19"), crlf = m_dir.filePath("crlf.s19");
    QVERIFY(SrecCat({"-generate", "0x9000", "0x9123", "-repeat-string", "line ends", "-o", lf, "-Motorola",
                     "-address-length=2"}));
    QVERIFY(SrecCat({"-generate", "0x9000", "0x9123", "-repeat-string", "line ends", "-o", crlf, "-Motorola",
                     "-address-length=2", "-CRLF"}));
    T64k a, b;
    S19Load(a, lf);
    S19Load(b, crlf);
    QCOMPARE(a.UsedCount(), 0x123);
    QCOMPARE(CompareImages(a, b), QString());
    QCOMPARE(a.Read(0x9000), quint8('l'));
}

void TestS19::HandMadeFile()
{
    // Good lines around bad ones; a later record overwrites an earlier one;
    // no line end after the last record.
    const QByteArray text = "S00600004844521B\r\n" + S1(0x8000, "\x11\x22\x33") + "\n" + S1(0x8010, "\x44", 0, 1)
        + "\n" + S1(0x8020, "\x55").toLower() + "\n" + "garbage\n\n" + S1(0x8001, "\x99") + "\r\n"
        + "S5030003F9\n" + S1(0x0000, "\x01\x02");
    T64k image;
    S19Load(image, WriteFile(m_dir, "hand.s19", text));
    QCOMPARE(image.UsedCount(), 5);
    QCOMPARE(image.Read(0x8000), quint8(0x11));
    QCOMPARE(image.Read(0x8001), quint8(0x99));
    QCOMPARE(image.Read(0x8002), quint8(0x33));
    QVERIFY(image.Used(0x0000) && image.Used(0x0001));
    QVERIFY(!image.Used(0x8010) && !image.Used(0x8020));

    // Loading clears what an earlier file left.
    S19Load(image, WriteFile(m_dir, "only.s19", "S9030000FC\n"));
    QCOMPARE(image.UsedCount(), 0);
}

void TestS19::LongLineIsCutIntoPieces()
{
    // 255 characters of junk, then a record on the same physical line: the
    // first piece is skipped and the second one parses.
    const QByteArray line = QByteArray(255, 'x') + S1(0xA000, "\x5A\xA5");
    T64k image;
    S19Load(image, WriteFile(m_dir, "long.s19", line + "\n"));
    QCOMPARE(image.UsedCount(), 2);
    QCOMPARE(image.Read(0xA001), quint8(0xA5));
}

void TestS19::OpenAndReadErrors()
{
    T64k image;
    const QString missing = m_dir.filePath("missing.s19");
    try {
        S19Load(image, missing);
        QFAIL("no error for a missing file");
    } catch (const ES19Error& e) {
        QCOMPARE(e.Message(), "Cannot Open File: " + missing);
    }
    // /proc/self/mem opens but refuses reads at address 0.
    try {
        S19Load(image, "/proc/self/mem");
        QFAIL("no error for an unreadable file");
    } catch (const ES19Error& e) {
        QCOMPARE(e.Message(), QString("File Read Error"));
    }
}

QTEST_GUILESS_MAIN(TestS19)
#include "mvload_s19_test.moc"
