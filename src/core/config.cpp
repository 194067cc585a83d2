// Reading and writing KVW.CNF through DOS, as a straight image of the two settings blocks.
#include "core/config.h"

#include <cstring>

#include "core/program.h"
#include "pc/dos_names.h"

namespace core {

namespace {

uint8_t* FieldAt(ConfigBlocks& c, int offset) {
  return offset < kConfigBlock1Bytes ? c.block1.data() + offset
                                     : c.block2.data() + (offset - kConfigBlock1Bytes);
}

void PutText(ConfigBlocks& c, int offset, const char* text) {
  std::memcpy(FieldAt(c, offset), text, std::strlen(text) + 1);
}

// A value read from a damaged file that would index past its table takes its built-in value.
// Texts stay as they are: their readers never pass the end of their field.
void Sanitise(ConfigBlocks& c) {
  ConfigBlocks d = DefaultConfig();
  struct Bound {
    int offset;
    uint8_t highest;
  };
  for (const Bound& b : {Bound{config_field::kPortIndex, 3}, Bound{config_field::kProtocol, 6},
                         Bound{config_field::kBellMode, 3}}) {
    uint8_t* value = FieldAt(c, b.offset);
    if (*value > b.highest) *value = *FieldAt(d, b.offset);
  }
  uint8_t* zmodem = FieldAt(c, config_field::kZmodemChosen);
  if (*zmodem != 0xFF) *zmodem = 0;
}

}  // namespace

ConfigBlocks DefaultConfig() {
  ConfigBlocks c;
  for (int i = 0; i < 3; ++i) PutText(c, i * config_field::kCarrierBytes, "    ");
  PutText(c, config_field::kAreaCode, "312");
  *FieldAt(c, config_field::kRedialDelay) = 10;
  PutText(c, config_field::kCaptureName, "KVW.SAV");
  PutText(c, config_field::kDownloadDir, "C:\\KESTREL");
  *FieldAt(c, config_field::kProtocol) = 2;
  *FieldAt(c, config_field::kBellMode) = 2;
  return c;
}

uint8_t& ConfigByte(Program& p, int offset) {
  return *FieldAt(p.config, offset);
}

char* ConfigText(Program& p, int offset) {
  return reinterpret_cast<char*>(FieldAt(p.config, offset));
}

bool LoadConfig(Program& p) {
  // StartDir: the drive letter, ":\" and the current directory of that drive.
  char* start = p.start.StartDir.data();
  const uint8_t drive = pc::DosGetDrive(p.pc);
  std::strcpy(start, "C:\\");
  start[0] = char('A' + drive);
  if (pc::DosGetCurrentDirectory(p.pc, uint8_t(drive + 1), start + 3) != 0)
    std::strcpy(start, "C:\\");
  uint16_t handle = 0;
  if (pc::DosOpen(p.pc, kConfigFileName, 2, handle) != 0) return false;
  uint32_t position = 0;
  uint16_t done = 0;
  (void)pc::DosSeek(p.pc, handle, 0, 0, position);
  if (pc::DosRead(p.pc, handle, p.config.block1.data(), kConfigBlock1Bytes, done) == 0 &&
      done == kConfigBlock1Bytes) {
    (void)pc::DosRead(p.pc, handle, p.config.block2.data(), kConfigBlock2Bytes, done);
  }
  (void)pc::DosClose(p.pc, handle);
  Sanitise(p.config);
  return true;
}

void SaveConfig(Program& p) {
  const char* start = p.start.StartDir.data();
  (void)pc::DosSelectDrive(p.pc, uint8_t(pc::Upper(start[0]) - 'A'));
  (void)pc::DosChangeDirectory(p.pc, start);
  uint16_t handle = 0;
  if (pc::DosCreate(p.pc, kConfigFileName, 0, handle) != 0) return;
  uint16_t done = 0;
  (void)pc::DosWrite(p.pc, handle, p.config.block1.data(), kConfigBlock1Bytes, done);
  (void)pc::DosWrite(p.pc, handle, p.config.block2.data(), kConfigBlock2Bytes, done);
  (void)pc::DosClose(p.pc, handle);
}

}  // namespace core
