#pragma once
// TCommPort: one serial port for one download step, a byte at a time.
//
// Writes wait while more than 10 bytes are still queued (here and in the
// kernel), so only a few bytes are in flight and the gauges tell the truth;
// reads give up after the time-out. Every wait runs the Qt event loop, so the
// window repaints and can ask to close; a close request ends the wait with
// EAborted. The destructor sends what is still queued before it closes.
#include <QSerialPort>
#include <QString>
#include <functional>

#include "mvload/errors.h"

class TCommPort {
public:
    explicit TCommPort(std::function<bool()> abortRequested = {});
    ~TCommPort();
    TCommPort(const TCommPort&) = delete;
    TCommPort& operator=(const TCommPort&) = delete;

    // Raises ECom "Com Open Error" or "Com SetState Error".
    void Open(const QString& device, qint32 baud, QSerialPort::DataBits dataBits,
              QSerialPort::Parity parity, QSerialPort::StopBits stopBits);
    void WriteByte(quint8 byte);   // ECom "Com Write Error"
    quint8 ReadByte();             // ECom "Com Read Error"
    // Lets the line rest for ms (the window stays alive), then drops what came in.
    void Settle(int ms);
    int Timeout() const { return m_timeout; }

private:
    qint64 Queued() const;
    void WaitForPort(int ms);
    void CheckAbort() const;
    void Close();

    QSerialPort m_port;
    bool m_opened = false;
    int m_timeout = 200; // ms, for every byte read and every wait to write
    std::function<bool()> m_abortRequested;
};
