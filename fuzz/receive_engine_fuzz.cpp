// Fuzz target: the X/Ymodem receive engine against a sender made of the input. The first byte
// picks the protocol (1-6) and whether the download directory is there, missing, or has a file
// in its place; the rest is a script of pieces, one sent each time the receiver sends a byte:
// raw bytes, 128-byte or 1K blocks and block 0 with a correct complement and check (so that
// the engine goes past its checks), EOT, or the carrier dropped. On a fresh machine on the
// virtual clock, the download directory is entered as the File Receive dialog enters it (made
// when missing; a file in its place receives nothing); ReceiveFiles must end; it must never
// wait longer than its longest timeout without sending or taking a byte; every file it leaves
// must be inside the download directory, and the program's own files beside it stay as they
// were.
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
#include <vector>

#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "fuzz_machine.h"
#include "pc/machine.h"
#include "serial/com_port.h"
#include "terminal/transfer_dialog.h"
#include "terminal/xmodem_check.h"
#include "terminal/xmodem_receive.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxInputBytes = 8192;
// The longest wait of the engine (a streaming block) and some slack for the purge after it.
constexpr uint64_t kLongestQuietTicks = 2184 + 40;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Piece headers; any other value sends that many raw bytes (at most 0xEF).
constexpr uint8_t kShortBlock = 0xF0, kLongBlock = 0xF1, kBlockZero = 0xF2, kEot = 0xFE,
                  kDropCarrier = 0xFF;

struct FuzzSender : pc::Peer {
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0;
  bool crc = true;
  uint64_t last_activity_ticks = 0;

  uint8_t Take() { return at < size ? data[at++] : 0; }

  std::string Block(uint8_t lead, size_t data_bytes) {
    const uint8_t number = Take();
    std::string body;
    const size_t given = std::min<size_t>(Take(), size - std::min(at, size));
    for (size_t i = 0; i < given; ++i) body += char(Take());
    body.resize(data_bytes, char(0x1A));
    return Framed(lead, number, body);
  }
  std::string Framed(uint8_t lead, uint8_t number, const std::string& body) {
    std::string b;
    b += char(lead);
    b += char(number);
    b += char(255 - number);
    b += body;
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    if (crc) {
      const uint16_t c = terminal::Crc16Xmodem(bytes, body.size());
      b += char(c >> 8);
      b += char(c & 0xFF);
    } else {
      uint8_t sum = 0;
      for (uint8_t v : body) sum = uint8_t(sum + v);
      b += char(sum);
    }
    return b;
  }
  // Block 0: a name (bytes up to a zero in the input, at most 40), its zero, a size text.
  std::string Zero() {
    std::string body;
    while (at < size && data[at] != 0 && body.size() < 40) body += char(Take());
    (void)Take();
    body += '\0';
    body += std::to_string(Take() * 97u + Take());
    body.resize(128, '\0');
    return Framed(0x01, 0, body);
  }

  void Receive(pc::Machine& m, uint8_t) override {
    last_activity_ticks = m.ticks_delivered;
    if (at >= size) return;
    const uint8_t header = Take();
    std::string piece;
    switch (header) {
      case kShortBlock:
        piece = Block(0x01, 128);
        break;
      case kLongBlock:
        piece = Block(0x02, 1024);
        break;
      case kBlockZero:
        piece = Zero();
        break;
      case kEot:
        piece = "\x04";
        break;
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

// The program's own files in the start directory, which no sender may touch.
constexpr const char* kOwnFiles[] = {"KVW.CNF", "CALL.DAT", "HAYES24.MDM", "KVW.LOG"};

std::string OwnFileBytes(const char* name) {
  return std::string("the program's own ") + name;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& Root() {
  static const std::string root = [] {
    std::string pattern = (fs::temp_directory_path() / "kvw-fuzz-rx-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInputBytes) return 0;
  const std::string& root = Root();
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path(), ignored);
  for (const char* name : kOwnFiles) {
    std::ofstream(root + "/" + name, std::ios::binary) << OwnFileBytes(name);
  }
  enum class Place { kThere, kMissing, kFileInTheWay };
  const auto place = Place(data[0] / 6 % 3);
  if (place == Place::kThere) fs::create_directory(root + "/DL");
  if (place == Place::kFileInTheWay) std::ofstream(root + "/DL") << "not a directory";

  std::unique_ptr<pc::Machine> m = fuzz::BootOn(root);
  if (m == nullptr) return 0;
  std::unique_ptr<core::Program> p = app::NewProgram(*m);
  FuzzSender sender;
  sender.data = data + 1;
  sender.size = size - 1;
  const uint8_t protocol = uint8_t(1 + data[0] % 6);
  sender.crc = protocol >= 2;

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
  Check(entered == (place == Place::kThere     ? terminal::DownloadDirEntry::kEntered
                    : place == Place::kMissing ? terminal::DownloadDirEntry::kCreated
                                               : terminal::DownloadDirEntry::kCannotEnter),
        "the download directory is entered, made when missing, refused when a file");
  terminal::SetTransferProtocol(*p, protocol);
  std::snprintf(p->terminal.transfer.TransferName.data(), terminal::kTransferNameBytes, "GOT.BIN");

  m->idle_hook = [&sender](pc::Machine& machine) {
    Check(machine.ticks_delivered - sender.last_activity_ticks <= kLongestQuietTicks,
          "the engine waits no longer than its longest timeout without a byte either way");
  };
  sender.last_activity_ticks = m->ticks_delivered;
  // The dialog receives nothing when it cannot enter the directory.
  if (entered != terminal::DownloadDirEntry::kCannotEnter) (void)terminal::ReceiveFiles(*p);

  Check(p->terminal.transfer.BufferFill <= terminal::kTransferBufferBytes, "BufferFill in bounds");
  Check(p->terminal.transfer.TransferName.back() == 0, "TransferName terminated");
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
  for (const char* name : kOwnFiles) {
    Check(fs::exists(root + "/" + name), "the program's own files still there");
  }
  if (place == Place::kFileInTheWay) {
    Check(fs::is_regular_file(root + "/DL") && ReadFile(root + "/DL") == "not a directory",
          "a file in the directory's place unchanged");
  }
  return 0;
}
