// The EDID block a simulated monitor answers: the 128 bytes a real monitor
// gives Windows, built from the target's members.
#ifndef TESSAVIEW_SIM_SIMULATED_EDID_H_
#define TESSAVIEW_SIM_SIMULATED_EDID_H_

#include <array>
#include <cstdint>
#include <string>

#include "src/display/win32_types.h"

namespace tessaview {

struct EdidFacts {
  std::string edid;    // three capital letters and four hex digits
  std::string serial;  // "" for none
  std::string name;    // "" for none
  // The preferred mode's signal.
  std::int64_t width = 0, height = 0;
  std::uint64_t pixelRate = 0;  // Hz
};

// The block: the header, the manufacturer and product code, the serial as a
// number when it is all digits, week 0 of 2020, version 1.4, the preferred
// mode's detailed timing, a serial descriptor (when there is one), a name
// descriptor (when there is one), dummy descriptors, no extension and a
// valid checksum.
std::array<BYTE, 128> edidBlock(const EdidFacts& facts);

// The manufacturer ID as EDID bytes 8-9 hold it, big-endian: three letters of
// five bits each, 'A' as 1.
std::uint16_t packedManufacturer(const std::string& edid);

}  // namespace tessaview

#endif  // TESSAVIEW_SIM_SIMULATED_EDID_H_
