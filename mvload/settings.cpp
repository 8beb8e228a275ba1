#include "mvload/settings.h"

#include <QStandardPaths>

QString SettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/mvload.ini";
}

// An entry that is missing or not a whole number gives the default, as
// reading an integer from an ini file always did.
static int SettingsInteger(const QSettings& settings, const QString& key, int fallback)
{
    bool ok = false;
    const int value = settings.value("Settings/" + key).toString().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

int SettingsPort(const QSettings& settings)
{
    const int port = SettingsInteger(settings, "Port", DefaultPort);
    return port >= 1 && port <= 4 ? port : DefaultPort;
}

quint8 SettingsConfigReg(const QSettings& settings)
{
    return quint8(SettingsInteger(settings, "ConfigReg", DefaultConfigReg) & 0xFF);
}

void SettingsSave(QSettings& settings, int port, quint8 configReg)
{
    settings.setValue("Settings/Port", port);
    settings.setValue("Settings/ConfigReg", int(configReg));
    settings.sync();
}

QString ComDevice(int port, const QSettings* settings)
{
    if (port < 1 || port > 4)
        return {};
    if (settings) {
        const QString device = settings->value(QString("Settings/Device%1").arg(port)).toString();
        if (!device.isEmpty())
            return device;
    }
    const QString env = qEnvironmentVariable(qPrintable(QString("VELK_COM%1").arg(port)));
    if (!env.isEmpty())
        return env;
    return QString("/dev/ttyS%1").arg(port - 1);
}
