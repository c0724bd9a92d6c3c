// Root of every device algorithm the host holds.
#pragma once
#include <cstdint>

#include "AlgorithmTypes.h"
#include "DevTables.h"
#include "ProgAPI.h"

class TavroAlgorithm {
public:
    TavroAlgorithm(const DEVPARMS* parms, const DEVPINS* pins);
    TavroAlgorithm(const DEVPARMS* parms, const DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E kind,
                   PROG_API_TYPE_E api_kind);

    virtual void ProgApiPtrSet(ProgAPI* p);
    virtual void Initialize();
    virtual const DEVPARMS* GetDevParms();
    virtual const DEVPINS* GetDevPins();
    virtual uint32_t AlgoTypeGet();
    virtual PROG_API_TYPE_E APITypeGet();
    virtual int PowerUp();
    virtual void PowerDown();

    // Destroys an algorithm object by its kind (the module's signal-4 path).
    static void AlgorithmDestruct(TavroAlgorithm* p);

    static constexpr uint32_t kInObjectBuffer = 0x80000000u;

    ProgAPI* m_prog_api_p;
    const DEVPARMS* m_parms_p;
    const DEVPINS* m_pins_p;
    uint32_t m_AlgoType;  // ALGO_TYPE_E in the low 16 bits, bit 31: lives in the object buffer
    PROG_API_TYPE_E m_ApiType;
    uint32_t m_HostWords[8];  // bus addresses of the host ports

protected:
    // Destruction goes through AlgorithmDestruct, which finds the full object by its kind.
    ~TavroAlgorithm() = default;
};
