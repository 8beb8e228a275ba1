// mvload: puts an S19 file onto a Morvane Board through the 68HC11's
// bootstrap mode, from its window or, given a file, from the command line.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

#include "mvload/cli.h"
#include "mvload/downloadform.h"
#include "mvload/settings.h"

int main(int argc, char** argv)
{
    TMvloadOptions options;
    QString error;
    if (!ParseMvloadArgs(argc, argv, options, error)) {
        fprintf(stderr, "mvload: %s\n%s", qPrintable(error), MvloadUsage);
        return 1;
    }
    if (options.help) {
        fputs(MvloadUsage, stdout);
        return 0;
    }
    if (!options.file.isEmpty()) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("mvload");
        return RunCommandLine(options);
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("mvload");
    QGuiApplication::setApplicationDisplayName("Morvane Board Downloader");
    TDownloadForm form(SettingsPath());
    form.show();
    return app.exec();
}
