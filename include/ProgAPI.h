// The host firmware's programmer interface, as the module receives it at the
// handshake. The order of the virtual operations is the host's table order and
// must not change.
#pragma once
#include <cstdint>

#include "AlgorithmTypes.h"

class ProgAPI {
public:
    virtual void Supply1Set(uint16_t level, bool last) = 0;
    virtual void Supply2Set(uint16_t level, bool last) = 0;
    virtual void Supply3Set(uint16_t level, bool last) = 0;
    virtual void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int32_t a, int32_t b) = 0;
    virtual int32_t SysEvtChk() = 0;  // nonzero: abort pending
    virtual void PinFunctionSet(int32_t pin, int32_t function, int32_t level) = 0;
    virtual void DelayUS(uint32_t us) = 0;
    virtual void DelayMS(uint32_t ms) = 0;
    // Port and register "pointers" are 32-bit bus addresses of 16-bit ports.
    virtual uint32_t PortAddrGet() = 0;
    virtual uint32_t GangSktBaseAddrGet() = 0;
    virtual uint32_t ComparePortAddrGet() = 0;
    virtual uint32_t CompareMaskAddrGet() = 0;

protected:
    ~ProgAPI() = default;
};

class FlashProgAPI : public ProgAPI {
public:
    virtual const char* ParamTextGet(int32_t id) = 0;
    virtual bool ParamFlagGet(int32_t id) = 0;
    virtual uint32_t SingleSktBaseAddrGet() = 0;
    virtual void PinConfigInit(int32_t config) = 0;
    // Answer 0: stop the job.
    virtual uint8_t DUTFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dut_mask, uint32_t address,
                                  uint16_t value) = 0;
    // map 0: erase selection, 1: program selection.
    virtual bool SectorSelectedChk(int32_t map, uint32_t block) = 0;
    virtual void SectorSelectSet(int32_t map, uint32_t block, bool on) = 0;
    virtual void AccessTimeSet(int32_t time) = 0;
    virtual void* BufAlloc(uint32_t bytes) = 0;
    virtual void BufFree(void* buffer) = 0;
    // Absent settings answer false and leave *value / *text untouched.
    virtual bool SFValueGet(const char* name, uint32_t* value) = 0;
    virtual bool SFStringGet(const char* name, const char** text) = 0;
    virtual void EvtLogPost(const char* text) = 0;
    virtual bool PinAvailableChk(int32_t pin) = 0;
    // Never returns.
    [[noreturn]] virtual void ExceptionThrow(uint32_t code, uint16_t line, const char* file,
                                             const char* text) = 0;
    // state 4: take the socket out of the job, 1: put it back. socket 1-4.
    virtual void SocketStateSet(int32_t state, int32_t socket) = 0;
    virtual int32_t* CurrentOpGet() = 0;
    virtual int32_t SocketStateGet(int32_t socket) = 0;  // 1 = active
    virtual uint32_t WorkSpaceGet(void** base) = 0;
    virtual uint32_t ImageDataGet(uint32_t image_offset, void* destination, uint32_t length) = 0;
    virtual uint32_t FPGARegAddrGet(int32_t n) = 0;
    virtual void BBScanStateSet(bool done) = 0;
    virtual void PowerStateSet(bool on) = 0;
    virtual void SectorSelectApply() = 0;
    virtual int32_t JobTypeGet() = 0;  // 1 = program job

protected:
    ~FlashProgAPI() = default;
};

#include <string>

// What FlashProgAPI::ExceptionThrow raises. The host catches it at the
// boundary of each algorithm call; the module lets it pass (only two
// partition-table readers catch it to end a settings list).
struct ProgAPIException {
    uint32_t code;
    uint16_t line;
    std::string file;
    std::string text;
    bool has_text;
};
