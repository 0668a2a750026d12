#pragma once
// A byte block from the primitives' allocator that keeps its memory while the size stays.

class CMemoryBuffer {
public:
    CMemoryBuffer() = default;
    CMemoryBuffer(const CMemoryBuffer&) = delete;
    CMemoryBuffer& operator=(const CMemoryBuffer&) = delete;
    virtual ~CMemoryBuffer();

    // 0, or -4 when the allocation fails (then empty). Contents are not preserved.
    int Allocate(int size);
    void Release();

    int Size() const { return m_size; }
    unsigned char* Data() const { return m_data; }

private:
    int m_size = 0;
    unsigned char* m_data = nullptr;
};
