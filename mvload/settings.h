#pragma once
// mvload.ini, section "Settings": "Port" (1-4), "ConfigReg" (decimal), and the
// optional "Device1".."Device4" naming the device behind a port number. The
// file lives in the user's configuration folder for the program.
#include <QSettings>
#include <QString>

constexpr int DefaultPort = 1;
constexpr int DefaultConfigReg = 12; // 0x0C

QString SettingsPath();
// "Port" when it is 1..4, else DefaultPort.
int SettingsPort(const QSettings& settings);
// Low byte of "ConfigReg" (DefaultConfigReg when missing or not a number).
quint8 SettingsConfigReg(const QSettings& settings);
void SettingsSave(QSettings& settings, int port, quint8 configReg);
// The device of port 1..4: "DeviceN" in the settings, else $VELK_COMN, else
// /dev/ttyS0../dev/ttyS3. Empty for any other number.
QString ComDevice(int port, const QSettings* settings);
