#pragma once
// A fixed-size array of int with a text form ("3|0|12|"). Indexes are not
// checked; the value operations must not be used on an empty array.

#include <string>

class QXData {
public:
    explicit QXData(int count);  // a negative count gives an empty array; elements start at 0
    QXData(const QXData& other);
    QXData& operator=(const QXData& other);
    virtual ~QXData();

    int incrValue(int index, int delta);           // the new value
    int setValue(int index, int value);            // the previous value
    bool setBoolValue(int index, bool value);      // the previous value, as a bool
    int getValue(int index) const;
    bool getBoolValue(int index) const;
    int indexOfMinValue() const;                   // first smallest; -1 when empty
    int getMinValue() const;
    int indexOfMaxValue() const;                   // first largest; -1 when empty
    int getMaxValue() const;
    void reset();

    // Each element in decimal followed by "|".
    std::string encode() const;
    // Pieces between "|" (empty ones skipped) read with atoi, stored from
    // index 0 until the pieces or the array run out.
    void decode(const std::string& text);

    const int* data() const { return m_pData; }
    int size() const { return m_nSize; }

private:
    int* m_pData = nullptr;
    int m_nSize = 0;
};
