// A plain model of the 13-byte BCH code of the partition-table pages: the
// prepared message divided bit by bit by the stated generator. Shared by
// the code and scheme tests.
#pragma once
#include <cstdint>
#include <utility>

#include "tests/ecc/EccTestUtil.h"

namespace bch13ref {

using ecctest::Bytes;

constexpr char kGenerator[] = "115F914E07B0C138741C5C4FB23";

// Pairs below 512 and bytes 512 / 514 exchanged, each byte bit 0 first,
// then long division; byte k of the code holds x^(8k + 7) .. x^(8k).
inline Bytes Reference(const Bytes& in) {
    Bytes prepared(in.begin(), in.begin() + 515);
    for (size_t i = 0; i < 512; i += 2) std::swap(prepared[i], prepared[i + 1]);
    std::swap(prepared[512], prepared[514]);
    const std::vector<uint8_t> rem =
        ecctest::LongDivisionRemainder(ecctest::BitsOf(prepared, false), ecctest::PolyFromHex(kGenerator));
    Bytes code(13, 0);
    for (size_t e = 0; e < 104; ++e)
        if (rem[103 - e]) code[e / 8] = static_cast<uint8_t>(code[e / 8] | 1u << (e % 8));
    return code;
}

}  // namespace bch13ref
