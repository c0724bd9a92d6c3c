// A simulated HY27UF082G2M kept on disk between jobs, in two files side by
// side:
//
//  - its cells (socketN.bin): pages of 2,112 bytes, row 0 first, the layout
//    of a dump, so that a dump can be put in place as a device and a device
//    file read at the same offsets. Pages beyond the end of a shorter file
//    are erased.
//  - its list (socketN.bad), text: the factory bad blocks (the blocks whose
//    program and erase fail), block numbers separated by blanks or commas;
//    '#' starts a comment.
//
// A device file is written sparse: its erased pages are holes. A hole reads
// as 0x00, not as the 0xFF of an erased page, so the list of a device file
// carries a "zero-pages" line naming the pages that were really programmed
// to all 0x00 (pages and FIRST-LAST ranges); every other page that reads all
// 0x00 is erased. Deciding by content and that line, not by where the file
// system keeps holes, keeps a device whole when a copy fills the holes with
// zeros or turns runs of zeros into holes. A list without that line (a dump
// put in place by hand) holds its erased pages as 0xFF and every all-0x00
// page as programmed.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "nand/NandDevice.h"

namespace sim {

struct DeviceFiles {
    std::string cells;
    std::string list;
};

// The files of the device in socket 1..4 within dir.
DeviceFiles SocketDeviceFiles(const std::string& dir, int socket);

// What the list of a device holds, and the size of its cell file.
struct DeviceRecord {
    std::set<uint32_t> factory_bad;
    bool erased_as_holes = false;      // the list has a zero-pages line
    std::vector<uint32_t> zero_pages;  // ascending
    uint64_t cell_bytes = 0;
};

// Each returns an empty text when it succeeded, else one line that names the
// file at fault.

// Checks the cell file (a file of whole pages, no larger than the device,
// readable) and reads the list; a missing list is an empty one, a missing
// cell file a fault. Touches no device, so that a fault stops a job before
// anything ran.
std::string ReadDeviceRecord(const DeviceFiles& files, DeviceRecord* record);

// Replaces the device's cells and factory bad blocks by the files'; erased
// pages take no memory. The marks of the factory bad blocks are what the
// cells hold.
std::string LoadDevice(NandDevice& dev, const DeviceFiles& files, const DeviceRecord& record);

// Writes the device's cells and list. Each file is written under a new name
// and then renamed over the old one, so that an interrupted run leaves each
// file as it was or whole.
std::string SaveDevice(const NandDevice& dev, const DeviceFiles& files);

}  // namespace sim
