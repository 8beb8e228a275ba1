// mvload's S19 readers: ParseS19Line on every line of the input, then the
// same text as a file through S19Load. Neither may write more addresses
// than the text has data bytes, and both must agree on the image.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "mvload/errors.h"
#include "mvload/s19.h"
#include "mvload/t64k.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QString path;
    if (path.isEmpty())
        path = QString("/tmp/mvload_fuzz_%1.s19").arg(getpid());
    QByteArray text((const char *)data, (qsizetype)size);

    T64k lines;
    for (const QByteArray &raw : text.split('\n')) {
        QByteArray line = raw;
        line.replace('\r', QByteArray());
        // S19Load cuts a long physical line into pieces: keep to one piece.
        if (line.size() > S19MaxLine)
            continue;
        try {
            ParseS19Line(lines, line);
        } catch (const ES19Error &) {
        }
    }
    if (lines.UsedCount() > (int)size / 2)
        abort();

    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    f.write(text);
    f.close();
    T64k loaded;
    try {
        S19Load(loaded, path);
    } catch (const ES19Error &) {
        abort(); // the file exists and is readable
    }
    // Where no line was too long, the two readings must give one image.
    bool long_line = false;
    for (const QByteArray &raw : text.split('\n'))
        if (QByteArray(raw).replace('\r', QByteArray()).size() > S19MaxLine - 1)
            long_line = true;
    if (!long_line) {
        for (int a = 0; a < 65536; a++)
            if (lines.Used(a) != loaded.Used(a) || (lines.Used(a) && lines.Read(a) != loaded.Read(a)))
                abort();
    }
    return 0;
}
