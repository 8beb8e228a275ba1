#include "mvload/download.h"

#include "mvload/commport.h"
#include "mvload/monitor_code.h"
#include "mvload/s19.h"

const std::array<quint8, 256> MonitorProgram = monitor_code;

TDownloadView& TDownloader::ViewOrIdle()
{
    static TDownloadView idle;
    return View ? *View : idle;
}

void TDownloader::ParseS19Line(const QByteArray& line)
{
    ::ParseS19Line(Image, line);
}

void TDownloader::S19Load(const QString& fileName)
{
    ::S19Load(Image, fileName);
}

static void OpenPort(TCommPort& port, const QString& device, int baud)
{
    try {
        port.Open(device, baud, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop);
    } catch (const ECom& e) {
        throw EDownload("Cannot Open Port", e.Detail());
    }
}

void TDownloader::DownloadMonitor()
{
    TDownloadView& view = ViewOrIdle();
    TCommPort port([&view] { return view.AbortRequested(); });
    OpenPort(port, Device, MonitorBaud);
    view.MonitorStarted();
    int step = 0;
    try {
        port.WriteByte(0xFF); // the bootstrap ROM's start byte
        for (step = 0; step < 260; step++) {
            if (step < 256)
                port.WriteByte(MonitorProgram[size_t(step)]);
            if (step % 8 == 7)
                view.MonitorProgress(step);
            // the echo comes back five bytes behind; the last one is not awaited
            if (step > 4 && port.ReadByte() != MonitorProgram[size_t(step - 5)])
                throw ECom("IO Error");
        }
    } catch (const ECom&) {
        if (step == 5)
            throw EDownload("Wrong port or board mode");
        if (step < 255)
            throw EDownload(QString::asprintf("Error loading byte #0x%.2X", step));
        // every byte is out: the monitor counts as loaded
    }
}

static void WriteWord(TCommPort& port, int value)
{
    port.WriteByte(quint8(value >> 8));
    port.WriteByte(quint8(value & 0xFF));
}

void TDownloader::DownloadProgram(bool burn)
{
    TDownloadView& view = ViewOrIdle();
    TCommPort port([&view] { return view.AbortRequested(); });
    OpenPort(port, Device, ProgramBaud);
    view.ProgramStarted(Image.UsedCount());
    int current = 0;
    try {
        port.Settle(MonitorStartMs);
        port.WriteByte('<');
        WriteWord(port, ConfigRegAddress);
        const quint8 config = port.ReadByte();
        if (config != ConfigValue) {
            port.WriteByte('}');
            WriteWord(port, ConfigRegAddress);
            WriteWord(port, 1);
            port.WriteByte(ConfigValue);
            port.ReadByte(); // the monitor's echo
            throw EDownload(QString::asprintf("Invalid CONFIG reg (0x%.2X) Try again.", config));
        }
        int total = 0;
        // Address 0 never starts a run: the search begins at 1.
        for (int start = 1; start <= 0xFFFF;) {
            while (start <= 0xFFFF && !Image.Used(quint16(start)))
                start++;
            if (start > 0xFFFF)
                break;
            int end = start;
            while (end < 0xFFFF && Image.Used(quint16(end + 1)))
                end++;
            port.WriteByte(burn ? '}' : '>');
            WriteWord(port, start);
            WriteWord(port, end - start + 1);
            for (int address = start; address <= end; address++) {
                current = address;
                const quint8 byte = Image.Read(quint16(address));
                port.WriteByte(byte);
                if (++total % 64 == 0)
                    view.ProgramProgress(total);
                if (burn && port.ReadByte() != byte)
                    throw ECom("Burn Error");
            }
            view.ProgramProgress(total);
            start = end + 1;
        }
    } catch (const ECom&) {
        throw EDownload(QString::asprintf("Error at Address 0x%.4X", current));
    }
}

void TDownloader::DownloadImage(const QString& fileName, bool burn)
{
    S19Load(fileName);
    if (Image.UsedCount() == 0)
        throw ES19Error("File has no S1 lines!");
    DownloadMonitor();
    DownloadProgram(burn);
}
