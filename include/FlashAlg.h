// Flash algorithm interface: whole-device operations. Operations a class does
// not provide raise host error 33 from the default bodies below.
#pragma once
#include "TavroAlgorithm.h"

// File text the default bodies report.
#define FLASHALG_FILE "include/FlashAlg"

// Gives whole-device flash operations a default body, so that a derived class overrides just those
// it supports. A default goes through Unprovided, which raises the error through m_flashapi_p.
// That pointer starts null and must be set before errors can reach the host. ExceptionThrow does
// not return, so the value after Unprovided is seen only while the pointer is null. The device
// tables are kept as pointers and must outlive the object.
class FlashAlg : public TavroAlgorithm {
public:
    FlashAlg(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
             AlgorithmTypes::ALGO_TYPE_E kind = AlgorithmTypes::ALGO_TYPE_FLASH,
             PROG_API_TYPE_E api_kind = PROG_API_FLASH)
        : TavroAlgorithm(parms, pins, kind, api_kind), m_flashapi_p(nullptr), m_sects_p(sects) {}

    void ProgApiPtrSet(ProgAPI* p) override;

    virtual int IDCheck() { Unprovided(__LINE__); return 0; }
    virtual int BlankCheck() { Unprovided(__LINE__); return 2; }
    virtual int Erase() { Unprovided(__LINE__); return 2; }
    virtual int Program() { Unprovided(__LINE__); return 2; }
    virtual int Protect() { Unprovided(__LINE__); return 2; }
    virtual int Verify() { Unprovided(__LINE__); return 2; }
    virtual const DEVSECTORS* GetDevSectors() { return m_sects_p; }
    // Answers 0 without device parameters, so a loop over the sectors does nothing.
    virtual uint32_t GetNumSectors() { return m_parms_p ? m_parms_p->dev_blocks : 0; }
    virtual int Read() { Unprovided(__LINE__); return 2; }
    virtual int Function1(void*, int) { Unprovided(__LINE__); return 0; }
    virtual int Function2(void*, int) { Unprovided(__LINE__); return 0; }
    virtual int Function3(void*, int) { Unprovided(__LINE__); return 0; }
    virtual int Op1(void*, int) { Unprovided(__LINE__); return 0; }
    virtual int Op2(void*, int) { Unprovided(__LINE__); return 0; }
    virtual int Op3(void*, int) { Unprovided(__LINE__); return 0; }
    virtual int EraseBlock(int) { Unprovided(__LINE__); return 0; }
    virtual int ProgramBlock(int) { Unprovided(__LINE__); return 0; }
    virtual int ProtectBlock(int) { Unprovided(__LINE__); return 0; }
    virtual ~FlashAlg() = default;

    FlashProgAPI* m_flashapi_p;
    const DEVSECTORS* m_sects_p;

protected:
    // Each caller passes its own __LINE__, so the reported line tells which operation was missing;
    // moving a default body changes that number.
    void Unprovided(int line, const char* file = FLASHALG_FILE) {
        if (m_flashapi_p) m_flashapi_p->ExceptionThrow(33, static_cast<uint16_t>(line), file, nullptr);
    }
};

// Image interface: work page by page on host image windows.
class AlgImagePaging {
public:
    virtual ~AlgImagePaging() = default;
    virtual int Program(ImagePageInfo& info) = 0;
    virtual int Verify(ImagePageInfo& info) = 0;
    virtual int VerifySecProt() = 0;
    virtual int Read(ImagePageInfo& info) = 0;
    virtual bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E q, void** out) {
        // The output pointer is cleared even when the answer is true, so callers must not expect
        // an object through it.
        if (out) *out = nullptr;
        return q == AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING;
    }
};
