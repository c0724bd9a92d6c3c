// The scheme registry. Scheme files register from their static initialisers,
// which may run before or after this file's: the registry's storage is
// therefore constant-initialised only, and nothing here needs a constructor.
#include <cstdio>
#include <cstring>
#include <string>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "ose.h"

namespace {

const char kFile[] = "bbm/BBSchemeRegistry.cpp";
const char ErrMsgQueryBBScheme[] = "Error querying BadBlocking Scheme";
const char ErrMsgConBBScheme[] = "Error constructing BadBlocking Scheme";

// The order in which the host lists the schemes. The scheme files are spread
// over several libraries whose link order cannot give this order, so each
// registration is placed by its identifier's rank here; identifiers that are
// not in the list follow in the order they register.
constexpr uint32_t kSchemeOrder[] = {
    0,   1,   53,  72,  11,  33,  28,  39,  51,  60,  16,  21,  54,  65,  66,  6,   26,
    9,   88,  84,  93,  94,  116, 114, 115, 98,  95,  107, 108, 112, 120, 111, 76,  105,
    99,  127, 129, 134, 23,  56,  138, 176, 186, 140, 141, 142, 149, 150, 43,  152, 136,
    153, 139, 156, 157, 160, 77,  166, 173, 174, 146, 181, 86,  177, 197, 184, 183, 190,
    192, 201, 206, 203, 208, 209, 172, 178, 148, 210, 212, 213, 214, 215, 217, 169, 220,
    219, 182, 222, 221, 225, 227, 230, 233, 185, 232, 236, 237, 231, 238, 240, 242, 118};
constexpr int kListed = static_cast<int>(sizeof kSchemeOrder / sizeof kSchemeOrder[0]);
static_assert(kListed == 102, "registration list");
// Sorts after the listed ranks, which run from 0 to 101, and so must stay above them.
constexpr uint8_t kUnlisted = 0xFF;

// The first iNumBBQEntries slots of both arrays are in use and run in parallel, sorted by rank;
// AddBBScheme has to move them together.
BB_QUERY_FUNC BBQ_Ptrs[BadBlockMgr::kMaxSchemes];
uint8_t BBQ_Rank[BadBlockMgr::kMaxSchemes];
int iNumBBQEntries;

// Runs during static initialisation, so a query function must be able to give its identifier that
// early. A null function or a failed query ranks as unlisted instead of stopping the registration.
uint8_t RankOf(BB_QUERY_FUNC q) {
    void* slot = nullptr;
    if (!q || !q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &slot)) return kUnlisted;
    uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot));
    for (int i = 0; i < kListed; ++i)
        if (kSchemeOrder[i] == id) return static_cast<uint8_t>(i);
    return kUnlisted;
}

// Reports a failed query by its return value, since 0 is a valid identifier; *id is written only
// on success.
bool QueryId(BB_QUERY_FUNC q, uint32_t* id) {
    void* slot = nullptr;
    if (!q || !q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &slot)) return false;
    *id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot));
    return true;
}

}  // namespace

// Answers through one untyped slot. The identifier travels as a pointer-sized integer, not as an
// address, so readers must cast it back and must not take a null slot for failure: identifier 0 is
// a null pointer.
bool BadBlockMgr::QueryAnswer(BB_SUPPORT_QUERY_E code, void** out, const char* name, uint32_t id,
                              const char* file, BB_CONSTRUCT_FUNC ctor) {
    switch (code) {
        case BB_QUERY_NAME:
            *out = const_cast<char*>(name);
            return true;
        case BB_QUERY_UNIQUE_ID:
            *out = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
            return true;
        case BB_QUERY_FILE_NAME:
            *out = const_cast<char*>(file);
            return true;
        case BB_QUERY_CONSTRUCTOR:
            *out = reinterpret_cast<void*>(ctor);
            return true;
        default:
            return false;
    }
}

int BadBlockMgr::AddBBScheme(BB_QUERY_FUNC q) {
    if (iNumBBQEntries >= kMaxSchemes) {
        dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
        return -1;
    }
    uint8_t rank = RankOf(q);
    int at = iNumBBQEntries;
    // Shifting only strictly higher ranks keeps equal ranks in registration order. If identifiers
    // 181, 1 and 0 register in that sequence, their ranks 61, 1 and 0 leave the table as 0, 1,
    // 181.
    while (at > 0 && BBQ_Rank[at - 1] > rank) {
        BBQ_Ptrs[at] = BBQ_Ptrs[at - 1];
        BBQ_Rank[at] = BBQ_Rank[at - 1];
        --at;
    }
    BBQ_Ptrs[at] = q;
    BBQ_Rank[at] = rank;
    return ++iNumBBQEntries;
}

// Turns the host setting into a scheme object: the setting gives the identifier, a table search
// gives the query function, and that yields the constructor function. A null settingName selects
// the default setting. The code after each ExceptionThrow relies on the call not returning; found,
// for one, is then called unchecked.
BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* p, const char* settingName) {
    const char* name = settingName ? settingName : m_spec_func_BB_type;
    FlashProgAPI* api = p->flashapi_p;

    uint32_t id = 0;
    if (!api->SFValueGet(name, &id)) {
        std::string text = "Missing parameter: ";
        text += name;
        api->ExceptionThrow(553, __LINE__, kFile, text.c_str());
    }

    BB_QUERY_FUNC found = nullptr;
    for (int i = 0; i < iNumBBQEntries && !found; ++i) {
        uint32_t qid = 0;
        if (QueryId(BBQ_Ptrs[i], &qid) && qid == id) found = BBQ_Ptrs[i];
    }
    if (!found) {
        std::string head = "Unsupported ";
        head += name;
        // The 32 spare characters hold the suffix with up to eight hexadecimal digits and the
        // terminator; the resize then trims to the length written.
        std::string text(head.size() + 32, '\0');
        int n = std::snprintf(&text[0], text.size(), "%s ID=0x%2X", head.c_str(), id);
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        api->ExceptionThrow(553, __LINE__, kFile, text.c_str());
    }

    void* slot = nullptr;
    if (!found(BB_QUERY_NAME, &slot) || !slot) api->ExceptionThrow(553, __LINE__, kFile, ErrMsgQueryBBScheme);
    std::string line = "Bad blocking scheme = ";
    line += static_cast<const char*>(slot);
    api->EvtLogPost(line.c_str());

    slot = nullptr;
    if (!found(BB_QUERY_CONSTRUCTOR, &slot) || !slot)
        api->ExceptionThrow(553, __LINE__, kFile, ErrMsgConBBScheme);
    return reinterpret_cast<BB_CONSTRUCT_FUNC>(slot)(p);
}

int BadBlockMgr::GetAllBBSchemes() {
    std::string text = "Registered Bad Blocking schemes are:\n";
    for (int i = 0; i < iNumBBQEntries; ++i) {
        BB_QUERY_FUNC fpQuery = BBQ_Ptrs[i];
        if (fpQuery == nullptr) ExcErrorMsg(32, __LINE__, kFile, "assert failed: fpQuery!=NULL");
        void* out[4] = {nullptr, nullptr, nullptr, nullptr};
        bool all = true;
        // The loop relies on the four query codes having the values 0 to 3, so that each answer
        // lands in the slot its enumerator names.
        for (int code = 0; code < 4 && all; ++code)
            all = fpQuery(static_cast<BB_SUPPORT_QUERY_E>(code), &out[code]);
        if (all) {
            const char* schemeName = static_cast<const char*>(out[BB_QUERY_NAME]);
            const char* fileName = static_cast<const char*>(out[BB_QUERY_FILE_NAME]);
            unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(out[BB_QUERY_UNIQUE_ID]));
            const char* fmt = "    %-30s\tID=0x%2X  FileName=%-20s\n";
            schemeName = schemeName ? schemeName : "(null)";
            fileName = fileName ? fileName : "(null)";
            // The first call only measures the entry, so long names are not cut; the extra
            // character takes the terminator and is dropped again.
            int n = std::snprintf(nullptr, 0, fmt, schemeName, id, fileName);
            if (n > 0) {
                std::string entry(static_cast<size_t>(n) + 1, '\0');
                std::snprintf(&entry[0], entry.size(), fmt, schemeName, id, fileName);
                entry.resize(static_cast<size_t>(n));
                text += entry;
            }
        } else {
            text += ErrMsgQueryBBScheme;
            text += "\n";
        }
        // Flushing between entries keeps the text from growing with the table and does not split
        // an entry over two outputs.
        if (text.size() >= 1024) {
            dbgprintf("%s", text.c_str());
            text.clear();
        }
    }
    if (!text.empty()) dbgprintf("%s", text.c_str());
    return iNumBBQEntries;
}

// If two entries share an identifier, the first in table order wins, which is the one registered
// earlier.
bool BadBlockMgr::GetBBSchemeCallBack(int id, BB_QUERY_FUNC* out) {
    *out = nullptr;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        uint32_t qid = 0;
        if (QueryId(BBQ_Ptrs[i], &qid) && qid == static_cast<uint32_t>(id)) {
            *out = BBQ_Ptrs[i];
            return true;
        }
    }
    return false;
}

bool BadBlockMgr::BBSchemeGetName(BB_QUERY_FUNC q, const char** out) {
    *out = nullptr;
    void* slot = nullptr;
    bool ok = q && q(BB_QUERY_NAME, &slot);
    *out = static_cast<const char*>(slot);
    return ok && *out != nullptr;
}

// On false *out is left as it was, unlike in GetBBSchemeCallBack, which clears it first.
bool BadBlockMgr::BBSchemeContruct(BB_QUERY_FUNC q, BB_SCHEME_PARAMS* p, BadBlockMgr** out) {
    void* slot = nullptr;
    if (!q || !q(BB_QUERY_CONSTRUCTOR, &slot) || !slot) return false;
    *out = reinterpret_cast<BB_CONSTRUCT_FUNC>(slot)(p);
    return true;
}
