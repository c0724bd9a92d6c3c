// Bad-block mark code lists of the skip variants: a list lives in a
// host buffer, all codes 0 (spare word read, not examined) but the ones a
// scheme sets; StdNand reads it whenever it judges a block.
#pragma once
#include <cstddef>
#include <cstdint>

class FlashProgAPI;

namespace skipmarks {

// Codes of the list (one per spare word from the start of the spare area).
constexpr uint16_t kWholeWordAnd = 1;
constexpr uint16_t kLowByteAnd = 3;
constexpr uint16_t kHighByteAnd = 5;
constexpr uint16_t kEnd = 15;

// Spare word 'word' gets 'code'; entries apply in order, so a later one wins.
struct MarkCodeAt {
    uint32_t word;
    uint16_t code;
};

// A list of 'room' codes from the host allocator, all 0, then the entries
// that fall inside it. A host without the memory raises 553 "No Enough memory
// allocated\n" (or the scheme's own no_memory text) from the caller's line
// and file; a StdNand without the list it was promised would judge every
// block by nothing.
uint16_t* MarkCodeListMake(FlashProgAPI* host, uint32_t room, const MarkCodeAt* entries, size_t count, uint16_t line,
                           const char* file, const char* no_memory = nullptr);

// Gives the list back to the host; null stays null.
void MarkCodeListFree(FlashProgAPI* host, uint16_t*& list);

}  // namespace skipmarks
