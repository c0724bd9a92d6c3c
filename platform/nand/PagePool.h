// Cells of the simulated devices' programmed pages. A fully written device
// holds 131,072 pages of 2,112 bytes; taking each from the heap on its own
// cost more host time (allocation and first-touch page faults) than
// programming it, and a gang job writes the same bytes into every socket.
//
// The pool is shared by all devices of the process. It carves cells out of
// 2 MiB chunks, which the host may back with huge pages, and a cell is shared
// by every page that holds the same bytes as the last one stored (the four
// sockets of a gang program, one after the other): a page whose cell is
// shared is never written in place. Freed cells are kept for the next store;
// the chunks go back to the host when the last device is gone. The simulated
// bus is single-threaded, and so is the pool.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class PagePool {
public:
    static constexpr size_t kPageBytes = 2112;
    static constexpr size_t kChunkBytes = size_t(2) << 20;
    using Bytes = std::array<uint8_t, kPageBytes>;
    struct Cell {
        Bytes bytes;
        uint32_t refs;
    };

    static PagePool& Shared();

    // Devices using the pool; the last to leave returns the chunks.
    void Attach() { ++m_users; }
    void Detach();

    // A cell holding 'bytes', one reference taken.
    Cell* Store(const uint8_t* bytes);
    // The cell as the only holder may write it: 'c' itself when it has no
    // other holder, else a copy of it (the reference moves to the copy). A
    // cell is compared when a store could share it, so writing it in place
    // is safe while nobody else holds it.
    Cell* Own(Cell* c);
    void Release(Cell* c);

    size_t Chunks() const { return m_chunks.size(); }
    size_t CellsInUse() const { return m_in_use; }

private:
    PagePool() = default;
    ~PagePool();
    PagePool(const PagePool&) = delete;
    PagePool& operator=(const PagePool&) = delete;
    Cell* Take();
    void ReturnChunks();

    static constexpr size_t kCellsPerChunk = kChunkBytes / sizeof(Cell);
    uint32_t m_users = 0;
    std::vector<uint8_t*> m_chunks;
    std::vector<Cell*> m_free;
    uint8_t* m_next = nullptr;  // bump pointer within the newest chunk
    size_t m_left = 0;          // cells left there
    size_t m_in_use = 0;
    Cell* m_last = nullptr;     // the cell of the last store
};

}  // namespace sim
