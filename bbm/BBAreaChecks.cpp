// The image-size and reserve-area checks that reserve-pool schemes run in
// their Initialize.
#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"

namespace {

const char kFile[] = "bbm/BBAreaChecks.cpp";

// The host's parameter text 18: decimal digits, read up to the first other
// character. Kept in 64 bits so that an oversized image cannot wrap into a
// small one.
uint64_t DecimalValue(const char* text) {
    uint64_t v = 0;
    if (!text) return 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Anything this large already exceeds every limit.
        if (v > (UINT64_MAX - 9) / 10) return UINT64_MAX;
        v = v * 10 + static_cast<uint64_t>(*text - '0');
    }
    return v;
}

}  // namespace

uint32_t BadBlockMgr::ReserveAreaCheck(uint32_t uba_start, uint32_t rba_start, uint32_t rba_size,
                                       bool rba_at_device_end) {
    const uint32_t n = m_dev_blocks;
    const uint32_t img = m_image_blocks;
    // The reserve area's end is formed in 64 bits: a start near the top of
    // the 32-bit range must not wrap back inside the device.
    const uint64_t rba_end = static_cast<uint64_t>(rba_start) + rba_size;
    if (img > n) Raise(553, __LINE__, kFile, "Image blks exceed device blks");
    if (uba_start >= n) Raise(553, __LINE__, kFile, "UBA area exceeds device size.");
    if (rba_end > n) Raise(553, __LINE__, kFile, "RBA area exceeds device size.");
    if (rba_at_device_end && rba_end != n) Raise(553, __LINE__, kFile, "RBA area is not at the end of the device");
    if (rba_start <= uba_start && uba_start <= rba_end)
        Raise(553, __LINE__, kFile, "UBA start block is in RBA area.");
    uint64_t taken = static_cast<uint64_t>(uba_start) + (rba_start > uba_start ? rba_size : 0);
    return taken >= img ? 0 : static_cast<uint32_t>(img - taken);
}

void BadBlockMgr::UserDataSizeCheck(uint32_t max) {
    uint64_t size = DecimalValue(m_flashapi_p->ParamTextGet(18));
    if (m_dev_avail_bytes == 0) {
        if (size > max) Raise(41, __LINE__, kFile, "User data image size exceeds maximum available size");
        return;
    }
    if (size > m_dev_avail_bytes)
        Raise(41, __LINE__, kFile, "Whole user data image size exceeds whole maximum available size on the devic");
    uint32_t die_image = m_die_image_end - m_die_image_start;
    uint32_t die_area = m_die_area_end - m_die_area_start;
    if (die_image > die_area)
        Raise(41, __LINE__, kFile, "User data image size for the Die exceeds maximum available size on the Die");
    if (die_area > max)
        Raise(41, __LINE__, kFile,
              "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme");
}
