// Fuzz target: the file manager's listing and copy of a hostile host's names. The host answers
// every find with names made of the input (control bytes, names that fill the 12-byte field,
// "..", drive letters and paths, device names), a few to a reply, and opens and reads one
// small file whatever name it is asked for. On a freshly booted PC whose drive C: holds only
// the download directory DL: Dir of HC:*.* and Copy of HC:*.* to RC:\DL\. After each run:
// every directory line of the listing keeps its columns (a control byte shows as its glyph,
// as the PC shows any byte written to its screen, and shifts nothing), nothing outside the
// output area of the window is written, nothing is made outside C:\DL (nor beside the drive),
// and nothing under DL but plain files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "filemgr/fm_commands.h"
#include "filemgr/listing.h"
#include "filemgr/payload_codings.h"
#include "fuzz_machine.h"
#include "host/file_service.h"
#include "host/host_frames.h"
#include "pc/machine.h"
#include "serial/com_port.h"
#include "ui/desktop.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxInputBytes = 1024;
constexpr size_t kMaxNames = 40;
constexpr size_t kNameField = 12;  // the name field of a find entry, before its terminator
constexpr size_t kEntryBytes = 23;
constexpr uint8_t kNoMoreFiles = 18;
constexpr int kTopRow = 8, kBottomRow = 19, kLeftColumn = 9, kEndColumn = 72;

struct HostileName {
  std::string name;  // at most 12 bytes, no zero
  uint8_t attribute = 0;
  uint16_t time = 0, date = 0;
  uint32_t size_bytes = 0;
};

// The input as names: each one a byte of attributes and its size's low byte, then its bytes
// up to a zero. A few fixed hostile names go first when the first byte says so.
std::vector<HostileName> NamesFrom(const uint8_t* data, size_t size) {
  static const char* const kFixed[] = {"..",         "..\\..\\X.TXT", "C:\\EVIL.TXT", "CON",
                                       "AUX.TXT",    "\a\a\a.\a",     "A\rB\nC.D",    "NUL",
                                       "\\ROOT.TXT", "X:Y.Z",         "LONGNAMEXX.Z"};
  std::vector<HostileName> names;
  size_t at = 0;
  if (size > 0 && (data[0] & 1) != 0) {
    for (const char* fixed : kFixed) names.push_back(HostileName{fixed, 0, 0x6000, 0x1A63, 40});
  }
  at = 1;
  while (at + 2 <= size && names.size() < kMaxNames) {
    HostileName n;
    n.attribute = uint8_t(data[at] & 0x37);
    n.size_bytes = uint32_t(data[at + 1]) * 13;
    n.time = uint16_t(data[at] * 0x0123 + data[at + 1]);
    n.date = uint16_t(data[at + 1] * 0x0321 + data[at]);
    at += 2;
    while (at < size && data[at] != 0) {
      if (n.name.size() < kNameField) n.name += char(data[at]);
      ++at;
    }
    ++at;
    names.push_back(n);
  }
  return names;
}

void PutEntry(std::vector<uint8_t>& out, uint8_t status, const HostileName* n) {
  const size_t at = out.size();
  out.resize(at + kEntryBytes, 0);
  out[at] = status;
  if (n == nullptr) return;
  out[at + 1] = n->attribute;
  out[at + 2] = uint8_t(n->time), out[at + 3] = uint8_t(n->time >> 8);
  out[at + 4] = uint8_t(n->date), out[at + 5] = uint8_t(n->date >> 8);
  for (int i = 0; i < 4; ++i) out[at + 6 + size_t(i)] = uint8_t(n->size_bytes >> (8 * i));
  std::memcpy(&out[at + 10], n->name.data(), n->name.size());
}

// The hostile host: acknowledges each block, answers finds with the names, and lets the demo
// host's file service answer the rest, with every open turned to its one small file.
struct HostileHost : pc::Peer {
  std::vector<HostileName> names;
  size_t next_name = 0;
  size_t per_reply = 3;
  demohost::RemoteBlockReader reader;
  std::unique_ptr<demohost::FileService> service;
  uint8_t sequence = 0;

  void Send(pc::Machine& m, const std::vector<uint8_t>& bytes) {
    pc::PeerSend(m, 0, bytes.data(), bytes.size());
  }
  void Reply(pc::Machine& m, const std::vector<uint8_t>& payload, uint8_t flags) {
    Send(m, demohost::FrameBlock(sequence, flags, payload.data(), payload.size()));
    sequence = uint8_t((sequence + 1) & 7);
  }
  std::vector<uint8_t> FindReply() {
    std::vector<uint8_t> out{0};
    for (size_t i = 0; i < per_reply && next_name < names.size(); ++i) {
      PutEntry(out, 0, &names[next_name++]);
    }
    if (next_name == names.size()) PutEntry(out, kNoMoreFiles, nullptr);
    return out;
  }

  void Receive(pc::Machine& m, uint8_t byte) override {
    if (reader.Take(byte) != demohost::RemoteBlockReader::Event::kBlock) return;
    Send(m, {demohost::AckFor(uint8_t((reader.flags() >> 3) & 7))});
    std::vector<uint8_t> request(2048);
    size_t n = 0;
    if (!filemgr::DecodePayload(uint8_t(reader.flags() & 0xC0), reader.payload().data(),
                                reader.payload().size(), request.data(), request.size(), n) ||
        n == 0) {
      return;
    }
    request.resize(n);
    switch (request[0]) {
      case filemgr::kFmFindFirst:
        next_name = 0;
        Reply(m, FindReply(), 0);
        return;
      case filemgr::kFmFindNext:
        Reply(m, FindReply(), 0);
        return;
      case filemgr::kFmEnd:
        sequence = 0;
        return;
      case filemgr::kFmOpen: {
        request.resize(3);
        for (const char c : std::string("C:\\SRC.BIN")) request.push_back(uint8_t(c));
        request.push_back(0);
        break;
      }
      default:
        break;
    }
    const demohost::CodedReply reply = service->Handle(request.data(), request.size());
    Reply(m, reply.payload, reply.flags);
  }
  void ControlLines(pc::Machine&, bool, bool) override {}
  void Poll(pc::Machine&) override {}
};

void Check(bool holds, const char* what) {
  fuzz::Check(holds, what);
}

// A directory line as the listing writes it: the date's dashes and the time's colon in their
// columns (23 + 2 and 5, 35 + 2 from the line's start at column 9).
bool DirectoryShaped(pc::Machine& m, int row) {
  auto at = [&](int column) {
    return pc::Peek(m, pc::kColourVideoSegment, uint16_t(row * 160 + (kLeftColumn + column) * 2));
  };
  return at(27) == '-' && at(30) == '-' && at(37) == ':' && (at(40) == 'a' || at(40) == 'p');
}

bool InOutputArea(int row, int column) {
  return row >= kTopRow && row <= kBottomRow && column >= kLeftColumn && column < kEndColumn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  static const fuzz::WorkDirectory work("fmlist");
  static const fuzz::WorkDirectory host_dir("fmhost");
  work.Reset();
  fs::create_directories(work.root + "/DL");
  host_dir.Reset();
  const uint8_t source[] = "the host's one file";
  host_dir.Write("SRC.BIN", source, sizeof source - 1);

  std::unique_ptr<pc::Machine> m = fuzz::BootOn(work.root);
  if (m == nullptr) return 0;
  std::unique_ptr<core::Program> p = app::NewProgram(*m);
  HostileHost host;
  host.names = NamesFrom(data, size);
  host.per_reply = size > 0 ? 1 + data[0] / 2 % 4 : 3;
  host.service = std::make_unique<demohost::FileService>(
      std::map<char, fs::path>{{'C', fs::path(host_dir.root)}});

  ui::ExpandAllTemplates(*p);
  ui::VideoSetup(*p);
  core::InstallTickHandler(*p);
  core::ConfigByte(*p, core::config_field::kPortIndex) = 0;
  pc::AttachPeer(*m, 0, &host);
  serial::OpenPort(*p);
  p->serial.line = serial::LineSettings{4, 0, 1, 0};
  serial::ApplyLineSettings(*p);
  pc::PeerSetStatus(*m, 0, true, true, true, false);
  for (int i = 0; i < 3; ++i) pc::Idle(*m);
  p->call.OnLine = 0xFF;
  p->fmlink.FileManagerOpen = 0xFF;
  const std::map<std::string, int64_t> before = fuzz::Listing(work.root);

  std::vector<uint8_t> screen_before(4000);
  for (uint16_t i = 0; i < 4000; ++i) screen_before[i] = pc::Peek(*m, pc::kColourVideoSegment, i);

  // Dir HC:*.*
  std::snprintf(p->fm.SourceSpec.data(), p->fm.SourceSpec.size(), "HC:\\*.*");
  p->fm.FmRow = kTopRow;
  p->fm.FmColumn = kLeftColumn;
  filemgr::HostListing(*p, filemgr::EntryAction::kList);
  Check(p->fm.FmRow >= kTopRow && p->fm.FmRow <= kBottomRow, "the output row stays in the area");
  const int listed = int(host.names.size());
  const int lines = std::min(listed, int(p->fm.FmRow) - kTopRow);
  for (int row = int(p->fm.FmRow) - lines; row < int(p->fm.FmRow); ++row) {
    Check(DirectoryShaped(*m, row), "every directory line keeps its columns");
  }

  // Copy HC:*.* RC:\DL\ (ends when the host's names run out, as the listing does).
  std::snprintf(p->fm.SourceSpec.data(), p->fm.SourceSpec.size(), "HC:\\*.*");
  std::snprintf(p->fm.TargetSpec.data(), p->fm.TargetSpec.size(), "RC:\\DL\\*.*");
  filemgr::HostListing(*p, filemgr::EntryAction::kCopy);

  for (uint16_t i = 0; i < 4000; i = uint16_t(i + 2)) {
    const int row = i / 160, column = i % 160 / 2;
    if (InOutputArea(row, column)) continue;
    Check(pc::Peek(*m, pc::kColourVideoSegment, i) == screen_before[i] &&
              pc::Peek(*m, pc::kColourVideoSegment, uint16_t(i + 1)) == screen_before[i + 1u],
          "nothing is written outside the output area");
  }
  Check(work.OnlyRootInParent(), "nothing is made beside the drive's root");
  for (const auto& [path, size_bytes] : fuzz::Listing(work.root)) {
    if (before.count(path) != 0) continue;
    const fs::path relative(path);
    Check(relative.parent_path() == "DL", "a copied file lands in C:\\DL itself");
    Check(size_bytes >= 0, "a copy makes no directory");
  }
  return 0;
}
