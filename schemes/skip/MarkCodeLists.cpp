#include "schemes/skip/MarkCodeLists.h"

#include "ProgAPI.h"

namespace skipmarks {

uint16_t* MarkCodeListMake(FlashProgAPI* host, uint32_t room, const MarkCodeAt* entries, size_t count, uint16_t line,
                           const char* file, const char* no_memory) {
    uint16_t* list = static_cast<uint16_t*>(host->BufAlloc(room * static_cast<uint32_t>(sizeof(uint16_t))));
    if (!list) host->ExceptionThrow(553, line, file, no_memory ? no_memory : "No Enough memory allocated\n");
    for (uint32_t i = 0; i < room; ++i) list[i] = 0;
    for (size_t i = 0; i < count; ++i)
        if (entries[i].word < room) list[entries[i].word] = entries[i].code;
    return list;
}

void MarkCodeListFree(FlashProgAPI* host, uint16_t*& list) {
    if (list) host->BufFree(list);
    list = nullptr;
}

}  // namespace skipmarks
