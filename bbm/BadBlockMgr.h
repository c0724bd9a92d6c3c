// The bad-block scheme interface: the base class of every scheme, its
// construction record, the shared services schemes build on, and the scheme
// registry through which StdNand builds the scheme the host selected.
#pragma once
#include <cstddef>
#include <cstdint>

#include "AlgorithmTypes.h"
#include "DevTables.h"

class FlashProgAPI;

class BadBlockMgr {
public:
    // Filled by StdNand from the device geometry and its limits.
    struct BB_SCHEME_PARAMS {
        uint32_t dev_blocks;
        uint32_t image_blocks;
        uint32_t pages_per_blk;
        uint32_t blk_bad_max;
        uint32_t main_words;
        uint32_t spare_words;
        FlashProgAPI* flashapi_p;
        uint8_t bus_width;  // bits: 8 or 16
        uint32_t die_area_start;
        uint32_t die_image_start;
        uint32_t die_area_end;
        uint32_t die_image_end;
        uint32_t dev_avail_bytes;  // 0: the device is one die
    };

    enum DATA_MODE_E : int32_t {
        DATA_MODE_COMMON = 0,  // one page buffer for all DUTs
        DATA_MODE_PER_DUT = 1  // one page buffer per DUT
    };

    enum BB_SUPPORT_QUERY_E : int32_t {
        BB_QUERY_NAME = 0,
        BB_QUERY_UNIQUE_ID = 1,
        BB_QUERY_FILE_NAME = 2,
        BB_QUERY_CONSTRUCTOR = 3
    };

    enum ALIGNED_BUF_E : int32_t { ALIGNED_BUF_PSHEAP = 1 };

    enum BBMARK_STYLE_E : int32_t { BBMARK_DEFAULT = 0, BBMARK_PAGECHECK = 1, BBMARK_TABLE = 2 };

    struct BadBlkTable {
        uint32_t block;
        uint32_t repl;
    };

    // The out slot is pointer-sized: it carries a text, a function or, for
    // BB_QUERY_UNIQUE_ID, the identifier widened to a pointer.
    typedef bool (*BB_QUERY_FUNC)(BB_SUPPORT_QUERY_E code, void** out);
    typedef BadBlockMgr* (*BB_CONSTRUCT_FUNC)(BB_SCHEME_PARAMS* p);

    static constexpr int kMaxSchemes = 256;

    static const char* const m_spec_func_RBA_start;
    static const char* const m_spec_func_RBA_size;
    static const char* const m_spec_func_UBA_start;
    static const char* const m_spec_func_BB_type;
    static const char* const m_spec_func_spare_area_type;
    static const char* const m_spec_func_needed_good_blk_start;
    static const char* const m_spec_func_needed_good_blk_size;

    BadBlockMgr(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    BadBlockMgr(const BadBlockMgr&) = delete;
    BadBlockMgr& operator=(const BadBlockMgr&) = delete;

    // Scheme objects live in the load module's object buffer only.
    static void* operator new(size_t size, ALIGNED_BUF_E tag);
    // Gives the block back when a constructor raises.
    static void operator delete(void* p, ALIGNED_BUF_E tag);
    static void operator delete(void* p);
    // Runs the destructor, then pops the object buffer.
    void DeleteObj();

    // ---- the virtual operations, in the order of the virtual table ----
    virtual void Initialize();                                              // 1
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) = 0;  // 2
    virtual uint32_t NumBlocksProgGet() = 0;                                // 3
    virtual uint32_t NumBlocksReadGet() = 0;                                // 4
    virtual uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page);  // 5
    virtual uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page);  // 6
    virtual void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                             ImagePageInfo& info);                           // 7
    virtual void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst,
                                 ImagePageInfo& info);                       // 8
    virtual int ReportBadBlock(uint16_t dutMask, uint32_t block);            // 9
    virtual int ReportBackBadBlock(uint8_t* info);                           // 10
    virtual void NewDevicesNotify();                                         // 11
    virtual bool BadBlocksReadNotify();                                      // 12
    virtual void NewImageDataNotify();                                       // 13
    virtual uint32_t GetBadBlockMarkOffset();                                // 14
    virtual void PostBadBlockInfo();                                         // 15
    virtual int GetBlocksToMarkBad(int cnt[4], uint32_t* lists[4], uint8_t* markPage,
                                   int* nMarkPages);                         // 16
    virtual void CleanUpGetBlocksToMarkBad(int cnt[4], uint32_t* lists[4]);  // 17
    virtual int FillBadBlocksWithZeros();                                    // 18
    virtual int EraseBadBlockBeforeFillWithZeros();                          // 19
    virtual int HasSpecialBBmark();                                          // 20
    virtual uint16_t* GetSpecialBBmark();                                    // 21
    virtual int GetNumBlocksPreProg();                                       // 22
    virtual int GetPreProgBlock(uint32_t i, uint32_t dutBlocks[4]);          // 23
    // Services for schemes; never overridden.
    virtual void BlockNumTranslate_Skip(uint32_t logical, uint32_t phys[4], uint32_t start);  // 24
    virtual void BBMgr_SwapEndian(uint8_t* src, uint32_t n, uint8_t* dst, uint8_t width);     // 25
    virtual bool BBMDisturbBlankCheck();                                                      // 26
    // src holds the 16-bit values as the algorithm read them (one per bus
    // word); dst receives the bytes in bus order: width 16 gives high byte
    // then low byte of each value, width 8 the low byte only.
    virtual void BBTable_Flexmemcpy(uint8_t* dst, const uint16_t* src, uint32_t nWords,
                                    uint8_t width);                              // 27
    virtual int BB_QueryStyle();                                                 // 28
    virtual int BB_InitialHandleBBMark();                                        // 29
    virtual int BB_MarkQueryPage(int j, int block, int& page, uint16_t* expect,
                                 uint16_t* mask);                                // 30
    virtual uint16_t BB_MarkAnalyzePageResult(int j, int block, uint16_t* result);  // 31
    virtual int BB_MarkGetNumPages(int block);                                   // 32
    virtual int BB_TableQueryPage(int i, int& block, int& page);                 // 33
    virtual int BB_TableAnalyzeResult(int i, uint16_t* pages[4]);                // 34
    virtual int BB_TableGetNumPages();                                           // 35
    virtual int BB_GetBadBlockInfo(uint8_t* info);                               // 36
    virtual int GetPIValue(uint32_t* value, uint32_t arg);                       // 37
    virtual uint8_t QueryExpOnChipECCState(int block);                           // 38
    virtual ~BadBlockMgr();                                                      // 39

    // ---- non-virtual services ----
    bool SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file);
    static uint32_t SocketNumChange(uint32_t n) { return 5 - n; }
    // Posts text in event-log lines of at most 85 characters, cut after commas.
    void MgrLogMsg(const char* text, int len);
    // Answers the user-area block count; raises 553 on a broken limit. With
    // rba_at_device_end, an RBA that does not end at the device end is such a
    // limit too (checked after its size, before the UBA start).
    uint32_t ReserveAreaCheck(uint32_t uba_start, uint32_t rba_start, uint32_t rba_size,
                              bool rba_at_device_end = false);
    // Raises 41 when the host's user data image does not fit.
    void UserDataSizeCheck(uint32_t max);
    // The skip walk of DUT d alone: the (logical - start)-th good block of
    // the DUT counted from start, 0xFFFFFFFF when that would not fit 32 bits.
    uint32_t GoodBlockOf(uint32_t d, uint32_t logical, uint32_t start) const;

    // ---- the registry ----
    static int AddBBScheme(BB_QUERY_FUNC q);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p, const char* settingName);
    static int GetAllBBSchemes();
    static bool GetBBSchemeCallBack(int id, BB_QUERY_FUNC* out);
    static bool BBSchemeGetName(BB_QUERY_FUNC q, const char** out);
    static bool BBSchemeContruct(BB_QUERY_FUNC q, BB_SCHEME_PARAMS* p, BadBlockMgr** out);

    // The answer of a scheme file's QueryBBScheme, from its file statics.
    static bool QueryAnswer(BB_SUPPORT_QUERY_E code, void** out, const char* name, uint32_t id,
                            const char* file, BB_CONSTRUCT_FUNC ctor);

    uint32_t m_dev_blocks;
    uint32_t m_image_blocks;
    uint32_t m_die_area_start;
    uint32_t m_die_image_start;
    uint32_t m_dev_avail_bytes;
    uint32_t m_die_area_end;
    uint32_t m_die_image_end;
    uint32_t m_pages_per_blk;
    uint32_t m_page_size;
    uint32_t m_mainarea_sz;
    uint32_t m_spare_sz;
    uint32_t m_page_sz;
    uint32_t m_mainarea_sz_bytes;
    uint32_t m_spare_sz_bytes;
    uint32_t m_page_buf_sz_bytes;
    uint32_t m_page_sz_bytes;
    uint32_t m_dev_word_size;
    uint32_t m_dev_bus_width;
    uint32_t m_prog_spare;
    uint32_t m_blk_bad_max;
    uint32_t m_needed_good_blk_start;
    uint32_t m_needed_good_blk_size;
    uint8_t m_bb_initialized;
    FlashProgAPI* m_flashapi_p;
    BadBlkTable* m_bad_list[4];
    uint32_t m_bad_listed[4];
    uint32_t m_bad_found[4];
    uint32_t m_bb_mark_offset;
    // Entries each list was allocated with; a scheme may raise m_blk_bad_max
    // after Initialize, the lists do not grow with it.
    uint32_t m_bad_list_cap;

    // A map entry of a logical block that has no physical block on a DUT.
    static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

    // Posts line (none when null) and reports DUT d failed with
    // (op, 1 << d, address, value); answers true when the host said stop.
    // Public, as Raise, for the family cores that serve schemes of several
    // base classes.
    bool FailDut(uint32_t d, const char* line, AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::READ,
                 uint32_t address = 0, uint16_t value = 1);
    // Raises through the host; a text of null raises without one.
    [[noreturn]] void Raise(uint32_t code, uint16_t line, const char* file, const char* text) const;

protected:
    // Fails with "Not enough good blocks for the image on Skt%d" every DUT on
    // which a program-selected logical block of [first, end) has no physical
    // block (the scheme's BlockNumTranslate gives kNoBlock there), and first
    // the DUTs of mask 'unplaced' (bit d = DUT d), whose layout the scheme
    // itself could not place whatever the selection; answers true when the
    // host said stop. A DUT is reported once.
    bool FailDutsThatCannotHold(uint32_t first, uint32_t end, uint32_t unplaced = 0);
    // The skip walk of GoodBlockWalk confined to blocks below limit: a DUT on
    // which the walk reaches limit gets kNoBlock instead of a block past it.
    void GoodBlockWalkWithin(uint32_t logical, uint32_t phys[4], uint32_t start, uint32_t limit) const;
    // A page of a block that has no physical block on some DUTs goes to the
    // others only: those DUTs get a null pointer in per-DUT mode.
    static void WithholdFromUnmapped(const uint32_t phys[4], DATA_MODE_E& mode, uint8_t* ptr[4]);
    // True when the block has no physical block on an active DUT: a read job
    // then gets a null destination and reads nothing.
    bool UnmappedOnActiveDut(const uint32_t phys[4]) const;
    // The two above for a logical block, through the scheme's BlockNumTranslate.
    void WithholdBlockFromUnmapped(uint32_t logical, DATA_MODE_E& mode, uint8_t* ptr[4]);
    bool BlockUnmappedOnActiveDut(uint32_t logical);

    // The skip walk shared by every skip translation: phys[d] becomes the
    // (logical - start)-th good block of DUT d counted from start
    // (GoodBlockOf for each DUT).
    void GoodBlockWalk(uint32_t logical, uint32_t phys[4], uint32_t start) const;
    // The translation of "Skip Bad Blocks": GoodBlockWalk, and error 40 (no
    // text, from the caller's line and file) when the result of any DUT,
    // active or not, lies past the device.
    void GoodBlockWalkInDevice(uint32_t logical, uint32_t phys[4], uint32_t start, uint16_t line,
                               const char* file) const;
    // The program count of "Skip Bad Blocks": the image, at most the device
    // less the bad blocks allowed.
    uint32_t SkipBlocksProgGet() const;
    // The optional "Bad Block Marker Offset": 1 moves the mark to spare
    // offset large_page_offset, which only a device of 2048 main words has
    // (553 "Invalid setting for \"BB Marker Offset\"" on any other); other
    // values and an absent setting change nothing.
    void MarkOffsetSettingRead(uint32_t large_page_offset, uint16_t line, const char* file);

private:
    void FreeBadLists();
};

typedef BadBlockMgr::BB_QUERY_FUNC BB_QUERY_FUNC;
typedef BadBlockMgr::BB_CONSTRUCT_FUNC BB_CONSTRUCT_FUNC;

// Places a T in the object buffer, built from the construction record and a
// mark offset: the construct function of most schemes.
template <class T>
BadBlockMgr* ConstructScheme(BadBlockMgr::BB_SCHEME_PARAMS* p, uint32_t bb_mark_offset = 0) {
    return new (BadBlockMgr::ALIGNED_BUF_PSHEAP)
        T(p->dev_blocks, p->image_blocks, p->pages_per_blk, p->blk_bad_max, p->main_words, p->spare_words,
          p->flashapi_p, p->bus_width, p->die_area_start, p->die_image_start, p->die_area_end, p->die_image_end,
          p->dev_avail_bytes, bb_mark_offset);
}

// A scheme file's registration: its file statics and query function, and the
// static initialiser that registers the query function at load time.
#define BBM_REGISTER_SCHEME(name, id, file, ctor)                                                              \
    namespace {                                                                                              \
    const char* _BBSchemeName = name;                                                                        \
    const char* _BBFileName = file;                                                                          \
    uint32_t _BBUniqueID = id;                                                                               \
    BB_CONSTRUCT_FUNC _fpBBSchemeCtr = ctor;                                                                 \
    bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E code, void** out) {                                   \
        return BadBlockMgr::QueryAnswer(code, out, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr); \
    }                                                                                                        \
    int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);                                                  \
    }
