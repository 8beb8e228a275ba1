#pragma once
// mvload's exceptions. ES19Error and EDownload carry the texts the user sees;
// ECom stays inside the download steps, which turn it into an EDownload.
// EAborted unwinds an operation when the window closes during it.
#include <QString>
#include <stdexcept>

class EMvload : public std::runtime_error {
public:
    explicit EMvload(const QString& message, const QString& detail = {})
        : std::runtime_error(message.toStdString()), m_detail(detail) {}
    QString Message() const { return QString::fromStdString(what()); }
    // Why the system refused (for the terminal; the window shows only Message).
    QString Detail() const { return m_detail; }

private:
    QString m_detail;
};

class ES19Error : public EMvload {
public:
    using EMvload::EMvload;
};

class ECom : public EMvload {
public:
    using EMvload::EMvload;
};

class EDownload : public EMvload {
public:
    using EMvload::EMvload;
};

class EAborted : public std::exception {
public:
    const char* what() const noexcept override { return "aborted"; }
};
