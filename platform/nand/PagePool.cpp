#include "nand/PagePool.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace sim {

namespace {

// A chunk aligned to its own size, so that the host can map it with one huge
// page: twice the size is reserved and the ends outside the aligned part are
// handed back.
uint8_t* MapChunk(size_t bytes) {
    void* raw = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (base + bytes - 1) & ~(uintptr_t(bytes) - 1);
    if (aligned > base) munmap(raw, aligned - base);
    const uintptr_t tail = aligned + bytes;
    if (base + 2 * bytes > tail) munmap(reinterpret_cast<void*>(tail), base + 2 * bytes - tail);
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<uint8_t*>(aligned);
}

}  // namespace

// Never destroyed: a device that outlives static destruction still finds it.
PagePool& PagePool::Shared() {
    static PagePool* pool = new PagePool;
    return *pool;
}

PagePool::~PagePool() { ReturnChunks(); }

void PagePool::Detach() {
    if (m_users && --m_users == 0) ReturnChunks();
}

void PagePool::ReturnChunks() {
    for (uint8_t* c : m_chunks) munmap(c, kChunkBytes);
    m_chunks.clear();
    m_free.clear();
    m_next = nullptr;
    m_left = 0;
    m_in_use = 0;
    m_last = nullptr;
}

PagePool::Cell* PagePool::Take() {
    Cell* c;
    if (!m_free.empty()) {
        c = m_free.back();
        m_free.pop_back();
    } else {
        if (m_left == 0) {
            m_chunks.reserve(m_chunks.size() + 1);
            m_next = MapChunk(kChunkBytes);
            m_chunks.push_back(m_next);
            m_left = kCellsPerChunk;
        }
        c = new (m_next) Cell;
        m_next += sizeof(Cell);
        --m_left;
    }
    ++m_in_use;
    return c;
}

PagePool::Cell* PagePool::Store(const uint8_t* bytes) {
    if (m_last && std::memcmp(m_last->bytes.data(), bytes, kPageBytes) == 0) {
        ++m_last->refs;
        return m_last;
    }
    Cell* c = Take();
    std::memcpy(c->bytes.data(), bytes, kPageBytes);
    c->refs = 1;
    m_last = c;
    return c;
}

PagePool::Cell* PagePool::Own(Cell* c) {
    if (c->refs == 1) return c;
    Cell* copy = Take();
    copy->bytes = c->bytes;
    copy->refs = 1;
    --c->refs;
    return copy;
}

void PagePool::Release(Cell* c) {
    if (--c->refs) return;
    if (m_last == c) m_last = nullptr;
    --m_in_use;
    m_free.push_back(c);
}

}  // namespace sim
