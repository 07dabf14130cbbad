/*
 * Holds a row of ints on the heap and turns it into text and back. The object owns its buffer: the
 * pointer is null exactly when the size is 0, and copies get buffers of their own. The size
 * changes only through assignment, so decode fills the elements already there and does not grow
 * the array.
 */
#include "support/src/crypto/QXData.h"

#include <algorithm>
#include <cstdlib>

#include "support/src/static/common/qx_support.h"

QXData::QXData(int count) : m_nSize(count > 0 ? count : 0) {
    if (m_nSize) m_pData = new int[static_cast<size_t>(m_nSize)]();
}

QXData::QXData(const QXData& other) : m_nSize(other.m_nSize) {
    if (m_nSize) {
        m_pData = new int[static_cast<size_t>(m_nSize)];
        std::copy(other.m_pData, other.m_pData + m_nSize, m_pData);
    }
}

QXData& QXData::operator=(const QXData& other) {
    if (this == &other) return *this;
    // The new buffer is allocated and filled before the old one is released, so a throwing
    // allocation leaves this object as it was.
    int* copy = other.m_nSize ? new int[static_cast<size_t>(other.m_nSize)] : nullptr;
    if (copy) std::copy(other.m_pData, other.m_pData + other.m_nSize, copy);
    delete[] m_pData;
    m_pData = copy;
    m_nSize = other.m_nSize;
    return *this;
}

QXData::~QXData() { delete[] m_pData; }

int QXData::incrValue(int index, int delta) { return m_pData[index] += delta; }

int QXData::setValue(int index, int value) {
    const int previous = m_pData[index];
    m_pData[index] = value;
    return previous;
}

bool QXData::setBoolValue(int index, bool value) { return setValue(index, value ? 1 : 0) != 0; }

int QXData::getValue(int index) const { return m_pData[index]; }

bool QXData::getBoolValue(int index) const { return m_pData[index] != 0; }

int QXData::indexOfMinValue() const {
    if (m_nSize == 0) return -1;
    return static_cast<int>(std::min_element(m_pData, m_pData + m_nSize) - m_pData);
}

int QXData::getMinValue() const { return m_pData[indexOfMinValue()]; }

int QXData::indexOfMaxValue() const {
    if (m_nSize == 0) return -1;
    return static_cast<int>(std::max_element(m_pData, m_pData + m_nSize) - m_pData);
}

int QXData::getMaxValue() const { return m_pData[indexOfMaxValue()]; }

void QXData::reset() { std::fill(m_pData, m_pData + m_nSize, 0); }

std::string QXData::encode() const {
    std::string out;
    for (int i = 0; i < m_nSize; ++i) {
        out += std::to_string(m_pData[i]);
        out += '|';
    }
    return out;
}

// Elements past the last piece keep their old values. Empty pieces do not use up an index: with
// three elements, "3||7|" sets the first to 3 and the second to 7, and leaves the third alone.
void QXData::decode(const std::string& text) {
    int index = 0;
    for (const std::string& piece : qx_support::split(text, "|")) {
        if (piece.empty()) continue;
        if (index >= m_nSize) break;
        m_pData[index++] = std::atoi(piece.c_str());
    }
}
