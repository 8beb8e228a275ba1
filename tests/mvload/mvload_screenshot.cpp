// Takes the README's picture of the window: a real burn into vboard, caught
// half-way through the program download. Run it under Xvfb (screenshot.sh).
//   mvload_screenshot DEVICE FILE OUT.png
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "mvload/downloadform.h"
#include "mvload/gauge95.h"

// Answers the dialogs itself, because a modal box would wait for a click that nobody makes here;
// messages go to stderr instead.
class TShotForm : public TDownloadForm {
public:
    TShotForm(const QString& settings, QString file) : TDownloadForm(settings), m_file(std::move(file)) {}

protected:
    QString AskFileName() override { return m_file; }
    bool AskBoardReady() override { return true; }
    void ShowMessage(const QString& text) override { fprintf(stderr, "%s\n", qPrintable(text)); }

private:
    QString m_file;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        fprintf(stderr, "usage: mvload_screenshot DEVICE FILE OUT.png\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString settings = dir.filePath("mvload.ini");
    {
        // The inner scope matters: destroying the QSettings writes the file, so Device1 is on disk
        // before the form reads it.
        QSettings s(settings, QSettings::IniFormat);
        s.setValue("Settings/Device1", QString::fromLocal8Bit(argv[1]));
    }
    TShotForm form(settings, QString::fromLocal8Bit(argv[2]));
    form.move(0, 0);
    form.show();
    const QString out = QString::fromLocal8Bit(argv[3]);
    bool saved = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const TGauge95* gauge = form.findChild<TGauge95*>("ProgramGauge");
        // The maximum is tested first because 0 * 2 < 0 is false, so an idle gauge would pass for
        // half done. With 291 bytes the picture is taken from progress 146 on, as 292 >= 291.
        if (saved || gauge->MaxValue() <= 0 || gauge->Progress() * 2 < gauge->MaxValue())
            return;
        saved = form.screen()->grabWindow(form.winId()).save(out);
        form.close(); // aborts the burn
    });
    poll.start(20);
    // The click comes from the event loop, after the window has had time to appear; poll keeps
    // firing while the burn runs.
    QTimer::singleShot(200, &form, &TDownloadForm::BurnButtonClick);
    app.exec();
    return saved ? 0 : 1;
}
