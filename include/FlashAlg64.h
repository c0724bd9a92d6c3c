// 64-bit device descriptions and the combined flash algorithm base.
#pragma once
#include "FlashAlg.h"

// Joins the image-window interface, the whole-device interface and the 64-bit device description
// in one base class. Its default bodies repeat those of FlashAlg so that an error names this
// header and its line. Program, Verify and Read without arguments are not repeated and still
// report from FlashAlg. The using lines make both sets of overloads visible, since otherwise the
// same names from two bases would be ambiguous.
#define FLASHALG64_FILE "include/FlashAlg64"

class Alg64 {
public:
    // Stores the pointers without copying the records, so both must stay valid as long as the
    // object.
    Alg64(const DEVSECTORGROUPS* groups, const DEVPARMS_64* parms64)
        : m_groups_p(groups), m_parms64_p(parms64) {}
    virtual const DEVSECTORGROUPS* GetDevSectorGroups() { return m_groups_p; }
    virtual const DEVPARMS_64* GetDevParms64() { return m_parms64_p; }
    virtual ~Alg64() = default;

    const DEVSECTORGROUPS* m_groups_p;
    const DEVPARMS_64* m_parms64_p;
};

// Still abstract, because the pure image operations, such as VerifySecProt, are left to the
// derived class. The order of the bases sets the object layout, so convert between base pointers
// with C++ casts that adjust the address.
class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    // Unlike in FlashAlg, the algorithm kind and interface type have no defaults and must be
    // given.
    FlashAlg64(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
               const DEVSECTORGROUPS* groups, const DEVPARMS_64* parms64,
               AlgorithmTypes::ALGO_TYPE_E kind, PROG_API_TYPE_E api_kind)
        : FlashAlg(parms, pins, sects, kind, api_kind), Alg64(groups, parms64) {}

    // Image table, after IsSupported.
    virtual int ReadSecProt() { Unprovided(__LINE__, FLASHALG64_FILE); return 2; }

    // FlashAlg table defaults of this level.
    int PowerUp() override { Unprovided(__LINE__, FLASHALG64_FILE); return 0; }
    void PowerDown() override { Unprovided(__LINE__, FLASHALG64_FILE); }
    int IDCheck() override { Unprovided(__LINE__, FLASHALG64_FILE); return 0; }
    int BlankCheck() override { Unprovided(__LINE__, FLASHALG64_FILE); return 2; }
    int Erase() override { Unprovided(__LINE__, FLASHALG64_FILE); return 2; }
    int Protect() override { Unprovided(__LINE__, FLASHALG64_FILE); return 2; }
    int Function1(void*, int) override { Unprovided(__LINE__, FLASHALG64_FILE); return 0; }
    int Function2(void*, int) override { Unprovided(__LINE__, FLASHALG64_FILE); return 0; }
    int Function3(void*, int) override { Unprovided(__LINE__, FLASHALG64_FILE); return 0; }
    int Op1(void*, int) override { Unprovided(__LINE__, FLASHALG64_FILE); return 0; }
    int Op2(void*, int) override { Unprovided(__LINE__, FLASHALG64_FILE); return 0; }
    int Op3(void*, int) override { Unprovided(__LINE__, FLASHALG64_FILE); return 0; }
    int EraseBlock(int) override { Unprovided(__LINE__, FLASHALG64_FILE); return 0; }
    int ProgramBlock(int) override { Unprovided(__LINE__, FLASHALG64_FILE); return 0; }
    int ProtectBlock(int) override { Unprovided(__LINE__, FLASHALG64_FILE); return 0; }

    // The image interface and the whole-device interface share these names.
    using AlgImagePaging::Program;
    using AlgImagePaging::Read;
    using AlgImagePaging::Verify;
    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;
};
