#include "bbm/ecc/BtssEcc.h"

#include "bbm/ecc/Crc.h"
#include "schemes/skip/BchEncoder.h"

namespace {

constexpr size_t kSectorBytes = 512;

}  // namespace

void BtssSectorBch(const uint8_t* sector, uint8_t* out13) {
    Bch13T8Code().Encode(sector, kSectorBytes, out13, ecc::BitOrder::MsbFirst);
}

uint16_t BtssCrc16(const uint8_t* data, size_t len) {
    static const ecc::Crc crc(ecc::Crc::Params{16, 0x8005, 0x4F4E, false, 0});
    return static_cast<uint16_t>(crc.Compute(data, len));
}
