/*
 * Holds what the algorithm objects have in common: pointers to the device tables, the host
 * pointer, the algorithm kind and the switching of the three supplies. The host arrives after
 * construction through ProgApiPtrSet, and Initialize has to come after that, because without a
 * host it leaves the cached addresses at zero. AlgorithmDestruct ends an object's life and picks
 * the way to free it from the kind and flags stored in the object.
 */
#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "ose.h"

TavroAlgorithm::TavroAlgorithm(const DEVPARMS* parms, const DEVPINS* pins)
    : TavroAlgorithm(parms, pins, AlgorithmTypes::ALGO_TYPE_ROOT, PROG_API_BASIC) {}

TavroAlgorithm::TavroAlgorithm(const DEVPARMS* parms, const DEVPINS* pins,
                               AlgorithmTypes::ALGO_TYPE_E kind, PROG_API_TYPE_E api_kind)
    : m_prog_api_p(nullptr),
      m_parms_p(parms),
      m_pins_p(pins),
      m_AlgoType(static_cast<uint32_t>(kind)),
      m_ApiType(api_kind),
      m_HostWords{} {
    dbgprintf("TavroAlgorithm Constructed\n");
}

void TavroAlgorithm::ProgApiPtrSet(ProgAPI* p) {
    m_prog_api_p = p;
    // Only a FlashProgAPI host is registered with the hardware layer.
    if (APITypeGet() == PROG_API_FLASH) LM_Phapi::LMRegisterAPI(static_cast<FlashProgAPI*>(p));
}

void TavroAlgorithm::Initialize() {
    if (!m_prog_api_p) return;
    // The port and gang socket addresses fill three equal pairs, words 0-1, 2-3 and 4-5; the
    // compare addresses take words 6 and 7.
    m_HostWords[0] = m_prog_api_p->PortAddrGet();
    m_HostWords[1] = m_prog_api_p->GangSktBaseAddrGet();
    m_HostWords[2] = m_HostWords[0];
    m_HostWords[3] = m_HostWords[1];
    m_HostWords[4] = m_HostWords[0];
    m_HostWords[5] = m_HostWords[1];
    m_HostWords[6] = m_prog_api_p->ComparePortAddrGet();
    m_HostWords[7] = m_prog_api_p->CompareMaskAddrGet();
    dbgprintf("TavroAlgorithm Initialized\n");
}

const DEVPARMS* TavroAlgorithm::GetDevParms() { return m_parms_p; }
const DEVPINS* TavroAlgorithm::GetDevPins() { return m_pins_p; }
uint32_t TavroAlgorithm::AlgoTypeGet() { return m_AlgoType; }
PROG_API_TYPE_E TavroAlgorithm::APITypeGet() { return m_ApiType; }

int TavroAlgorithm::PowerUp() {
    if (m_prog_api_p && m_parms_p) {
        m_prog_api_p->Supply1Set(m_parms_p->supply1, true);
        m_prog_api_p->Supply2Set(m_parms_p->supply2, true);
        m_prog_api_p->Supply3Set(m_parms_p->supply3, true);
    }
    return 0;
}

void TavroAlgorithm::PowerDown() {
    if (!m_prog_api_p) return;
    m_prog_api_p->Supply1Set(0, true);
    m_prog_api_p->Supply2Set(0, true);
    m_prog_api_p->Supply3Set(0, true);
}

void FlashAlg::ProgApiPtrSet(ProgAPI* p) {
    TavroAlgorithm::ProgApiPtrSet(p);
    // Keeps a second, typed pointer to the same host, so the cast is right only when p really is a
    // FlashProgAPI.
    m_flashapi_p = static_cast<FlashProgAPI*>(p);
}

void TavroAlgorithm::AlgorithmDestruct(TavroAlgorithm* p) {
    if (!p) return;
    uint32_t kind = p->AlgoTypeGet() & 0xFFFFu;
    switch (kind) {
        case AlgorithmTypes::ALGO_TYPE_OTHER3:
        case AlgorithmTypes::ALGO_TYPE_OTHER4:
        case AlgorithmTypes::ALGO_TYPE_OTHER6:
            delete dynamic_cast<FlashAlg*>(p);
            break;
        case AlgorithmTypes::ALGO_TYPE_STDNAND:
        case AlgorithmTypes::ALGO_TYPE_OTHER8:
        case AlgorithmTypes::ALGO_TYPE_OTHER9: {
            // The full object starts with its image interface part.
            AlgImagePaging* full = dynamic_cast<AlgImagePaging*>(p);
            if (!full) break;
            // Tests the member and not AlgoTypeGet, since an override such as StdNand's returns
            // only the low 16 bits.
            if (p->m_AlgoType & kInObjectBuffer) {
                dbgprintf("TavroAlg Destruct: manual delete from LM_Phapi buffer\n");
                // The destructor runs first because it gives back blocks taken after the object's
                // own; only then may the object's block go.
                full->~AlgImagePaging();
                theLM_Phapi.AlignedBufFree(full);
            } else {
                delete full;
            }
            break;
        }
        default:
            break;
    }
}
