#pragma once
// The board's 64 KB address space as an S19 file describes it: a byte and a
// "used" flag for every address, so the download sends only what the file wrote.
#include <QtGlobal>
#include <vector>

class T64k {
public:
    T64k();
    void Clear();
    void Write(quint16 address, quint8 byte);
    quint8 Read(quint16 address) const { return m_data[address]; }
    bool Used(quint16 address) const { return m_used[address] != 0; }
    int UsedCount() const;

private:
    std::vector<quint8> m_data;
    std::vector<quint8> m_used;
};
