#pragma once
// What the mvload tests share: a vboard --bootstrap process on a pty, S19
// files made by srec_cat, and a view that records what an operation showed.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "mvload/download.h"
#include "mvload/t64k.h"

// A virtual board in bootstrap mode; Stop() ends it and reads its dump.
class TVBoard {
public:
    ~TVBoard();
    // Starts vboard --bootstrap with the extra options; false if it did not start.
    bool Start(const QStringList& options = {});
    QString Device() const { return m_device; }
    // Ends the board (SIGTERM) and returns what the host stored in it.
    T64k Stop();
    // The board's command log (its stderr), complete after Stop().
    QString Log() const { return m_log; }

private:
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_dir;
    QString m_device;
    QString m_log;
};

// Runs srec_cat with the arguments; fails the test if it is missing or fails.
bool SrecCat(const QStringList& arguments);
// Writes text to a file in dir and returns its path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text);
// Empty when the images hold the same used addresses and bytes, else the first difference.
QString CompareImages(const T64k& a, const T64k& b);

class TRecordingView : public TDownloadView {
public:
    QList<int> monitorProgress;
    QList<int> programProgress;
    int programMax = -1;
    bool monitorStarted = false;
    void MonitorStarted() override { monitorStarted = true; }
    void MonitorProgress(int p) override { monitorProgress << p; }
    void ProgramStarted(int maxValue) override { programMax = maxValue; }
    void ProgramProgress(int p) override { programProgress << p; }
};
