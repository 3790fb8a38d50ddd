#include "src/sim/simulated_edid.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tessaview {
namespace {

// The blanking of every simulated signal: 160 pixels, 45 lines.
constexpr int kHorizontalBlank = 160;
constexpr int kVerticalBlank = 45;

void detailedTiming(const EdidFacts& f, BYTE* d) {
  // The pixel clock in units of 10 kHz; EDID's field holds at most 655.35 MHz.
  const std::uint64_t clock = std::min<std::uint64_t>(f.pixelRate / 10000, 0xFFFF);
  const auto w = static_cast<unsigned>(f.width);
  const auto h = static_cast<unsigned>(f.height);
  d[0] = static_cast<BYTE>(clock & 0xFF);
  d[1] = static_cast<BYTE>(clock >> 8);
  d[2] = static_cast<BYTE>(w & 0xFF);
  d[3] = kHorizontalBlank & 0xFF;
  d[4] = static_cast<BYTE>(((w >> 8) & 0x0F) << 4 | ((kHorizontalBlank >> 8) & 0x0F));
  d[5] = static_cast<BYTE>(h & 0xFF);
  d[6] = kVerticalBlank & 0xFF;
  d[7] = static_cast<BYTE>(((h >> 8) & 0x0F) << 4 | ((kVerticalBlank >> 8) & 0x0F));
  d[8] = 48;     // horizontal front porch
  d[9] = 32;     // horizontal sync width
  d[10] = 0x35;  // vertical front porch 3, sync width 5
  d[17] = 0x1E;  // digital separate sync, both polarities positive
}

// A display descriptor: tag, then 13 bytes of text ended by 0x0A and padded
// with spaces.
void textDescriptor(BYTE tag, const std::string& text, BYTE* d) {
  d[3] = tag;
  const std::size_t n = std::min<std::size_t>(text.size(), 13);
  std::fill(d + 5, d + 18, BYTE{0x20});
  std::copy_n(text.begin(), n, d + 5);
  if (n < 13) d[5 + n] = 0x0A;
}

bool allDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

}  // namespace

std::uint16_t packedManufacturer(const std::string& edid) {
  return static_cast<std::uint16_t>(((edid[0] - 'A' + 1) << 10) | ((edid[1] - 'A' + 1) << 5) |
                                    (edid[2] - 'A' + 1));
}

std::array<BYTE, 128> edidBlock(const EdidFacts& f) {
  std::array<BYTE, 128> b{};
  const BYTE header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(std::begin(header), std::end(header), b.begin());
  const std::uint16_t maker = packedManufacturer(f.edid);
  b[8] = static_cast<BYTE>(maker >> 8);
  b[9] = static_cast<BYTE>(maker & 0xFF);
  const auto product = static_cast<std::uint16_t>(std::stoul(f.edid.substr(3), nullptr, 16));
  b[10] = static_cast<BYTE>(product & 0xFF);
  b[11] = static_cast<BYTE>(product >> 8);
  // A serial too large for 32 bits keeps its low 32 bits.
  std::uint32_t serial = 0;
  if (allDigits(f.serial)) {
    for (const char c : f.serial) serial = serial * 10 + static_cast<std::uint32_t>(c - '0');
  }
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<BYTE>(serial >> (8 * i));
  b[16] = 0;   // week
  b[17] = 30;  // 1990 + 30
  b[18] = 1;
  b[19] = 4;
  b[20] = 0x80;                               // digital input
  b[23] = 120;                                // gamma 2.2
  b[24] = 0x02;                               // the first detailed timing is the preferred mode
  for (int i = 38; i < 54; ++i) b[i] = 0x01;  // no standard timings
  detailedTiming(f, &b[54]);
  std::size_t next = 72;
  if (!f.serial.empty()) {
    textDescriptor(0xFF, f.serial, &b[next]);
    next += 18;
  }
  if (!f.name.empty()) {
    textDescriptor(0xFC, f.name, &b[next]);
    next += 18;
  }
  for (; next < 126; next += 18) b[next + 3] = 0x10;  // dummy descriptor
  b[126] = 0;                                         // no extension
  unsigned sum = 0;
  for (int i = 0; i < 127; ++i) sum += b[i];
  b[127] = static_cast<BYTE>((256 - sum % 256) % 256);
  return b;
}

}  // namespace tessaview
