#include "mvload/download.h"

#include "mvload/commport.h"
#include "mvload/s19.h"

// The monitor: 152 bytes of 68HC11 code, then zeros up to 256.
const std::array<quint8, 256> MonitorProgram = [] {
    constexpr quint8 code[] = {
        0x8E, 0x00, 0xFF, 0x7F, 0x10, 0x35, 0x86, 0x25, 0xB7, 0x10, 0x3C, 0x86, 0x80, 0xB7, 0x10, 0x01,
        0x86, 0xB0, 0xB7, 0x10, 0x2B, 0xCE, 0x80, 0x00, 0x6F, 0x00, 0x08, 0x26, 0xFB, 0x8D, 0x6E, 0x81,
        0x3E, 0x27, 0x0A, 0x81, 0x7D, 0x27, 0x13, 0x81, 0x3C, 0x27, 0x28, 0x20, 0xF0, 0x8D, 0x45, 0x8D,
        0x5C, 0xA7, 0x00, 0x08, 0x18, 0x09, 0x26, 0xF7, 0x20, 0xE3, 0x8D, 0x38, 0x8D, 0x4F, 0x18, 0x3C,
        0xC6, 0x16, 0x8D, 0x18, 0xC6, 0x02, 0x8D, 0x14, 0x8D, 0x3A, 0x18, 0x38, 0x08, 0x18, 0x09, 0x26,
        0xEB, 0x20, 0xCA, 0x8D, 0x27, 0x8F, 0xA6, 0x00, 0x8D, 0x2A, 0x20, 0xC1, 0xF7, 0x10, 0x3B, 0xA7,
        0x00, 0x5C, 0xF7, 0x10, 0x3B, 0x8D, 0x04, 0x7F, 0x10, 0x3B, 0x39, 0x18, 0xCE, 0x0B, 0xB8, 0x18,
        0x09, 0x26, 0xFC, 0x39, 0x8D, 0x06, 0x8F, 0x8D, 0x03, 0x18, 0x8F, 0x39, 0x8D, 0x0F, 0x36, 0x8D,
        0x0C, 0x16, 0x32, 0x39, 0xF6, 0x10, 0x2E, 0x2A, 0xFB, 0xB7, 0x10, 0x2F, 0x39, 0xB6, 0x10, 0x2E,
        0x84, 0x20, 0x27, 0xF9, 0xB6, 0x10, 0x2F, 0x39,
    };
    std::array<quint8, 256> monitor{};
    for (size_t i = 0; i < sizeof code; i++)
        monitor[i] = code[i];
    return monitor;
}();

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
