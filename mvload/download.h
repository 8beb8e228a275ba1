#pragma once
// The bootstrap download, free of widgets so that the window, the command
// line and the tests drive the same code.
//
// DownloadMonitor sends the 256-byte monitor through the 68HC11's bootstrap
// ROM at 1200 baud, reading each echo five bytes behind. DownloadProgram then
// talks to that monitor at 9600 baud: it checks CONFIG (0x103F), reprograms it
// if needed (the user then starts again), and sends every run of used
// addresses with ">" (RAM) or "}" (EEPROM, each byte echoed and checked).
// Each step opens and closes its own port.
#include <QString>
#include <array>

#include "mvload/errors.h"
#include "mvload/t64k.h"

extern const std::array<quint8, 256> MonitorProgram;

constexpr quint16 ConfigRegAddress = 0x103F;
constexpr int MonitorBaud = 1200;
constexpr int ProgramBaud = 9600;
// The monitor starts by clearing 0x8000-0xFFFF (32768 loops of 12 E-cycles at
// 2 MHz: about 197 ms) and its receiver holds one byte, so a command sent
// sooner is lost. Waiting also lets the last 1200-baud echo die away.
constexpr int MonitorStartMs = 250;

// What an operation shows while it runs.
class TDownloadView {
public:
    virtual ~TDownloadView() = default;
    virtual void MonitorStarted() {}
    virtual void MonitorProgress(int) {}
    virtual void ProgramStarted(int /*maxValue*/) {}
    virtual void ProgramProgress(int) {}
    virtual bool AbortRequested() { return false; }
};

class TDownloader {
public:
    T64k Image;
    QString Device;            // the port to use
    quint8 ConfigValue = 0x0C; // wanted in the CONFIG register
    TDownloadView* View = nullptr;

    void ParseS19Line(const QByteArray& line);
    void S19Load(const QString& fileName);
    void DownloadMonitor();
    void DownloadProgram(bool burn);
    // Load the file and put it on the board: everything after the question.
    void DownloadImage(const QString& fileName, bool burn);

private:
    TDownloadView& ViewOrIdle();
};
