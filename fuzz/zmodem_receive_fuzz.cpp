// Fuzz target: the Zmodem receiver against a sender made of the input. The first byte picks
// whether the download directory is there, missing, or has a file in its place, and what
// stands in it already; the rest is a script of pieces, one sent each time the receiver sends
// a byte: raw bytes, sound headers of any type (hex, CRC-16 or CRC-32) with positions and
// flags from the input, sound subpackets (a ZFILE's name and size text among them), five
// CANs, Esc on the keyboard, or the carrier dropped. On a fresh machine on the virtual clock,
// the directory is entered as the auto-download enters it; ZmodemReceive must end; it must
// never wait longer than its longest timeout without a byte either way; every file it leaves
// must be inside the download directory, the program's own files beside it stay as they were,
// and its counts stay within their arrays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "fuzz_machine.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "serial/com_port.h"
#include "terminal/transfer_dialog.h"
#include "terminal/zmodem.h"
#include "terminal/zmodem_frames.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;
namespace z = terminal::zmodem;

constexpr size_t kMaxInputBytes = 8192;
// The receiver's longest wait (10 s) and some slack for the sender's last bytes.
constexpr uint64_t kLongestQuietTicks = 182 + 40;

using fuzz::Check;

// Piece headers; any other value sends that many raw bytes (at most 0xEF).
constexpr uint8_t kHeader = 0xF0, kSubpacket = 0xF1, kFileOffer = 0xF2, kCancel = 0xF3,
                  kEscKey = 0xF4, kDropCarrier = 0xFF;

struct FuzzSender : pc::Peer {
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0;
  uint64_t last_activity_ticks = 0;
  bool crc32 = false;
  z::Escaper escaper;
  bool esc_wanted = false;

  uint8_t Take() { return at < size ? data[at++] : 0; }
  uint32_t Take32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Take()) << (8 * i);
    return v;
  }

  std::string Header() {
    const uint8_t form = Take();
    z::Header h;
    h.type = uint8_t(Take() % 20);
    const uint32_t v = Take32();
    for (size_t i = 0; i < 4; ++i) h.bytes[i] = uint8_t(v >> (8 * i));
    uint8_t out[64];
    size_t n = 0;
    if (form % 3 == 0) {
      n = z::EncodeHexHeader(h, out);
      crc32 = false;
    } else {
      crc32 = form % 3 == 2;
      n = z::EncodeBinHeader(h, crc32, escaper, out);
    }
    return std::string(reinterpret_cast<char*>(out), n);
  }
  std::string Subpacket(const std::string& body, uint8_t end) {
    std::string out(z::SubpacketBytesFor(body.size()), '\0');
    const size_t n = z::EncodeSubpacket(reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                                        end, crc32, escaper, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
  }
  std::string Data() {
    const uint8_t end = uint8_t(z::kZcrce + Take() % 4);
    const size_t given = std::min<size_t>(size_t(Take()) * 8, size - std::min(at, size));
    std::string body;
    for (size_t i = 0; i < given; ++i) body += char(Take());
    return Subpacket(body, end);
  }
  // ZFILE with its flags, then its subpacket: a name up to a zero in the input, a size text.
  std::string Offer() {
    z::Header h = z::FlagsHeader(z::kZfile, Take(), Take());
    crc32 = (Take() & 1) != 0;
    uint8_t out[64];
    std::string piece(reinterpret_cast<char*>(out), z::EncodeBinHeader(h, crc32, escaper, out));
    std::string body;
    while (at < size && data[at] != 0 && body.size() < 300) body += char(Take());
    (void)Take();
    body += '\0';
    body += std::to_string(Take() * 251u + Take()) + " 14012345670 100644";
    body += '\0';
    return piece + Subpacket(body, z::kZcrcw);
  }

  void Receive(pc::Machine& m, uint8_t) override {
    last_activity_ticks = m.ticks_delivered;
    if (at >= size) return;
    const uint8_t header = Take();
    std::string piece;
    switch (header) {
      case kHeader:
        piece = Header();
        break;
      case kSubpacket:
        piece = Data();
        break;
      case kFileOffer:
        piece = Offer();
        break;
      case kCancel:
        piece = std::string(5, char(0x18));
        break;
      case kEscKey:
        esc_wanted = true;
        return;
      case kDropCarrier:
        pc::PeerSetStatus(m, 0, false, true, true, false);
        return;
      default:
        for (uint8_t i = 0; i < header && at < size; ++i) piece += char(Take());
        break;
    }
    pc::PeerSend(m, 0, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
  }
  void ControlLines(pc::Machine&, bool, bool) override {}
  void Poll(pc::Machine& m) override {
    if (!m.serial.ports[0].received.empty()) last_activity_ticks = m.ticks_delivered;
  }
};

constexpr const char* kOwnFiles[] = {"KVW.CNF", "CALL.DAT", "HAYES24.MDM", "KVW.LOG"};

std::string OwnFileBytes(const char* name) {
  return std::string("the program's own ") + name;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInputBytes) return 0;
  static fuzz::WorkDirectory work("zmodem-rx");
  work.Reset();
  const std::string& root = work.root;
  for (const char* name : kOwnFiles) {
    std::ofstream(root + "/" + name, std::ios::binary) << OwnFileBytes(name);
  }
  enum class Place { kThere, kMissing, kFileInTheWay };
  const auto place = Place(data[0] % 3);
  if (place == Place::kThere) {
    fs::create_directory(root + "/DL");
    // Names a sender may offer again, for the free names, resumes and replacements.
    if ((data[0] & 0x10) != 0) std::ofstream(root + "/DL/DATA.BIN") << "partial";
    if ((data[0] & 0x20) != 0) fs::create_directory(root + "/DL/SUB");
  }
  if (place == Place::kFileInTheWay) std::ofstream(root + "/DL") << "not a directory";

  std::unique_ptr<pc::Machine> m = fuzz::BootOn(root);
  if (m == nullptr) return 0;
  std::unique_ptr<core::Program> p = app::NewProgram(*m);
  FuzzSender sender;
  sender.data = data + 1;
  sender.size = size - 1;

  ui::ExpandAllTemplates(*p);
  core::InstallTickHandler(*p);
  core::ConfigByte(*p, core::config_field::kPortIndex) = 0;
  pc::AttachPeer(*m, 0, &sender);
  serial::OpenPort(*p);
  p->serial.line = serial::LineSettings{4, 0, 1, 0};
  serial::ApplyLineSettings(*p);
  pc::PeerSetStatus(*m, 0, true, true, true, false);
  std::memcpy(core::ConfigText(*p, core::config_field::kDownloadDir), "C:\\DL", 6);
  const terminal::DownloadDirEntry entered = terminal::EnterDownloadDir(*p);

  m->idle_hook = [&sender](pc::Machine& machine) {
    Check(machine.ticks_delivered - sender.last_activity_ticks <= kLongestQuietTicks,
          "the receiver waits no longer than its longest timeout without a byte either way");
    if (sender.esc_wanted && machine.keyboard.pending.empty()) {
      sender.esc_wanted = false;
      std::vector<uint8_t> codes;
      if (pc::AppendScanCodes(pc::TypedKey{pc::KeyName::kEscape}, codes)) {
        machine.keyboard.pending.insert(machine.keyboard.pending.end(), codes.begin(), codes.end());
      }
    }
  };
  sender.last_activity_ticks = m->ticks_delivered;
  if (entered != terminal::DownloadDirEntry::kCannotEnter) (void)terminal::ZmodemReceive(*p);

  const terminal::ZmodemState& zs = p->terminal.zmodem;
  Check(zs.input_at <= zs.input_count && zs.input_count <= zs.input.size(), "input in bounds");
  Check(zs.decoder.data_bytes <= zs.decoder.data.size(), "subpacket in bounds");
  Check(p->terminal.transfer.TransferName.back() == 0, "TransferName terminated");
  Check(p->terminal.transfer.open_file == terminal::OpenReceive::kNone, "no file left open");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path relative = entry.path().lexically_relative(root);
    if (relative == "DL" || *relative.begin() == "DL") continue;
    bool own = false;
    for (const char* name : kOwnFiles) {
      if (relative != name) continue;
      own = true;
      Check(ReadFile(entry.path()) == OwnFileBytes(name), "the program's own files unchanged");
    }
    Check(own, "every file received is in the download directory");
  }
  if (place == Place::kThere && (data[0] & 0x20) != 0) {
    Check(fs::is_directory(root + "/DL/SUB") && fs::is_empty(root + "/DL/SUB"),
          "nothing is received into a directory under the download directory");
  }
  Check(work.OnlyRootInParent(), "nothing made beside the drive's root");
  if (place == Place::kFileInTheWay) {
    Check(fs::is_regular_file(root + "/DL") && ReadFile(root + "/DL") == "not a directory",
          "a file in the directory's place unchanged");
  }
  return 0;
}
