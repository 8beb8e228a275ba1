#include "mvload/t64k.h"

#include <algorithm>

T64k::T64k() : m_data(0x10000, 0), m_used(0x10000, 0) {}

void T64k::Clear()
{
    std::fill(m_data.begin(), m_data.end(), 0);
    std::fill(m_used.begin(), m_used.end(), 0);
}

void T64k::Write(quint16 address, quint8 byte)
{
    m_data[address] = byte;
    m_used[address] = 1;
}

int T64k::UsedCount() const
{
    return int(std::count(m_used.begin(), m_used.end(), 1));
}
