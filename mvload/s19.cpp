#include "mvload/s19.h"

#include <QFile>

static int S19HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower case too: the format is upper case
}

void ParseS19Line(T64k& image, const QByteArray& line)
{
    const int length = int(line.size());
    if (length < 1 || line[0] != 'S')
        throw ES19Error("Non S line. Ignored.");
    if (length < 2 || line[1] != '1')
        throw ES19Error("Non S1 line. Ignored.");
    if (length % 2 != 0 || length < 10)
        throw ES19Error("Invalid line length");
    for (int pos = 3; pos <= length; pos++)
        if (S19HexValue(line[pos - 1]) < 0)
            throw ES19Error(QString::asprintf("Invalid char at pos %d", pos));

    const int n = length / 2 - 1;
    QByteArray bytes(n, 0);
    quint8 sum = 0;
    for (int i = 0; i < n; i++) {
        bytes[i] = char(S19HexValue(line[2 + 2 * i]) << 4 | S19HexValue(line[3 + 2 * i]));
        sum += quint8(bytes[i]);
    }
    if (sum != 0xFF)
        throw ES19Error("Line ignored. Invalid checksum.");
    if (quint8(bytes[0]) != n - 1)
        throw ES19Error("Line ignored. Wrong byte count.");

    const quint16 address = quint16(quint8(bytes[1]) << 8 | quint8(bytes[2]));
    for (int k = 0; k + 3 <= n - 2; k++)
        image.Write(quint16(address + k), quint8(bytes[k + 3]));
}

void S19Load(T64k& image, const QString& fileName)
{
    image.Clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ES19Error("Cannot Open File: " + fileName, file.errorString());

    QByteArray line;
    auto parse = [&] {
        try {
            ParseS19Line(image, line);
        } catch (const ES19Error&) {
            // a bad line is skipped; the rest of the file still loads
        }
        line.clear();
    };
    char buf[4096];
    for (;;) {
        const qint64 got = file.read(buf, sizeof buf);
        if (got < 0)
            throw ES19Error("File Read Error", file.errorString());
        if (got == 0)
            break;
        for (qint64 i = 0; i < got; i++) {
            const char c = buf[i];
            if (c != '\r' && c != '\n')
                line += c;
            if (c == '\n' || line.size() == S19MaxLine)
                parse();
        }
    }
    if (!line.isEmpty())
        parse();
}
