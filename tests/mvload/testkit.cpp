/*
 * Runs the outside programs that the mvload tests need and turns their results into values to
 * compare. Start() launches the board named by VBOARD and learns its device from the first output
 * line; Stop() ends it and loads the dump it left. Trouble is reported by qWarning and a plain
 * return value, so the caller has to check.
 */
#include "testkit.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include "mvload/s19.h"

TVBoard::~TVBoard()
{
    // Reached with a live process when a test returned early, before Stop(); no dump is wanted
    // then, so it is killed.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

bool TVBoard::Start(const QStringList& options)
{
    const QString program = qEnvironmentVariable("VBOARD");
    if (program.isEmpty()) {
        qWarning("VBOARD is not set");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->start(program, QStringList{"--bootstrap", "--dump", m_dir.filePath("dump.s19")} + options);
    if (!m_process->waitForStarted(5000))
        return false;
    // Output may arrive in pieces, so this waits for a whole line. The 5 seconds count for each
    // wait, not for the loop.
    while (!m_process->canReadLine())
        if (!m_process->waitForReadyRead(5000))
            return false;
    m_device = QString::fromLocal8Bit(m_process->readLine()).trimmed();
    return m_device.startsWith('/');
}

T64k TVBoard::Stop()
{
    T64k image;
    if (!m_process)
        return image;
    // A polite end, unlike kill(), gives the board the chance to write its dump.
    m_process->terminate();
    if (!m_process->waitForFinished(5000))
        qWarning("vboard did not end on SIGTERM");
    // Must be read before reset(), which destroys the process and its buffers.
    m_log = QString::fromLocal8Bit(m_process->readAllStandardError());
    m_process.reset();
    try {
        S19Load(image, m_dir.filePath("dump.s19"));
    } catch (const ES19Error& e) {
        qWarning("no dump: %s", e.what());
    }
    return image;
}

bool SrecCat(const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable("srec_cat");
    if (program.isEmpty()) {
        qWarning("srec_cat not found (Debian package srecord)");
        return false;
    }
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        qWarning("srec_cat failed: %s", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

QString CompareImages(const T64k& a, const T64k& b)
{
    // The counter is an int because a quint16 would wrap from 0xFFFF to 0 and never end the loop.
    for (int address = 0; address <= 0xFFFF; address++) {
        const quint16 at = quint16(address);
        if (a.Used(at) != b.Used(at) || (a.Used(at) && a.Read(at) != b.Read(at)))
            return QString::asprintf("at 0x%04X: used %d/%d, byte %02X/%02X", address, a.Used(at),
                                     b.Used(at), a.Read(at), b.Read(at));
    }
    return {};
}
