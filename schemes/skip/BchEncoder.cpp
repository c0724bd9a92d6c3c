#include "schemes/skip/BchEncoder.h"

namespace {

struct ImxBchFraming {
    const ecc::BchCode& (*code)();
    unsigned message_bytes;
    unsigned out_bytes;
    unsigned pad_ones;   // 1 bits after the parity; 0 bits up to out_bytes
};

const ecc::GaloisField& Field13()
{
    static const ecc::GaloisField field(13, 0x201B);
    return field;
}

constexpr unsigned kMaxMessageBytes = 524;
// 104 parity bits and 8 ones fill 14 bytes, leaving two zero bytes; below, 52 + 12 bits fill
// exactly 8.
constexpr ImxBchFraming kMx51 = {Bch13T8Code, 524, 16, 8};
constexpr ImxBchFraming kImx51Bbt = {Bch13T4Code, 520, 8, 12};

void ImxBchEncode(const ImxBchFraming& f, const unsigned char* data, unsigned char* out)
{
    const ecc::BchCode& code = f.code();
    // The message in the order and sense the controller reads it, so that
    // the core can take it four bytes per step.
    uint8_t msg[kMaxMessageBytes];
    for (unsigned i = 0; i < f.message_bytes; i += 2) {
        msg[i] = static_cast<uint8_t>(~data[i + 1]);
        msg[i + 1] = static_cast<uint8_t>(~data[i]);
    }
    ecc::BchRemainder rem(code);
    rem.Feed(msg, f.message_bytes);
    uint8_t parity[ecc::BchCode::kMaxParityBits / 8];
    rem.Parity(parity);

    // Output bit stream, bit 7 of stream[0] first: the inverted parity,
    // pad_ones 1 bits, then 0 bits.
    uint8_t stream[16] = {};
    const unsigned r = code.ParityBits();
    for (unsigned b = 0; b < r + f.pad_ones; ++b) {
        const bool one = b >= r || !((parity[b / 8] >> (7 - b % 8)) & 1u);
        if (one)
            stream[b / 8] |= static_cast<uint8_t>(0x80u >> (b % 8));
    }
    for (unsigned k = 0; k < f.out_bytes; k += 2) {
        out[k] = stream[k + 1];
        out[k + 1] = stream[k];
    }
}

} // namespace

const ecc::BchCode& Bch13T4Code()
{
    static const ecc::BchCode code(Field13(), 4);
    return code;
}

const ecc::BchCode& Bch13T8Code()
{
    static const ecc::BchCode code(Field13(), 8);
    return code;
}

void ECC_Skip_MX51_14BYTE(const unsigned char* data, unsigned char* out)
{
    ImxBchEncode(kMx51, data, out);
}

void ECC_Skip_iMX51_8BYTE(const unsigned char* data, unsigned char* out)
{
    ImxBchEncode(kImx51Bbt, data, out);
}
