// The file manager against the demo host's file service: the program over a PC with COM1
// open and carrier up, and at the far end a host that acknowledges each of the remote's
// blocks with one byte, decodes it, lets the file service answer, and frames the answer as a
// host block. The host's drive C: is a temporary directory of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "filemgr/file_link.h"
#include "filemgr/payload_codings.h"
#include "fm_fixture.h"
#include "host/file_service.h"
#include "link/crc16.h"
#include "serial/com_port.h"
#include "support/host_stream.h"

namespace filemgr_test {

using Request = std::vector<uint8_t>;
constexpr uint8_t kSilent = 0xFF;  // an answer's flags: send no reply at all

// The 23-byte entry of a find reply, read back for the tests.
struct HostFound {
  uint8_t status = 0xFF, attribute = 0;
  uint16_t time = 0, date = 0;
  uint32_t size = 0;
};

struct HostFixture : FmFixture {
  std::filesystem::path host_root;
  std::unique_ptr<demohost::FileService> service;
  test_support::HostPeer host;
  std::vector<Request> requests;  // every request the remote sent, decoded, in order
  std::string singles;            // the bytes the remote sent outside blocks
  // Tests may answer a request themselves (return true and fill `reply`) before the service.
  std::function<bool(const Request&, demohost::CodedReply&)> answer;
  // Called with each request after it is recorded (to type a key, drop the line...).
  std::function<void(const Request&)> on_request;
  uint8_t host_sequence = 0;
  int blocks_bad = 0;
  // A host on a line that fails it: one that hears nothing (no ACK, no reply), one whose
  // blocks from the remote all arrive damaged (each is NAKed), one whose replies all arrive
  // damaged (and again after every NAK, for as long as the remote asks). A NAK from the remote
  // brings the last reply again.
  bool hears_nothing = false;
  bool requests_damaged = false;
  bool replies_damaged = false;
  int naks_heard = 0;
  // A damaged reply NAKed and not yet sent again: the test's idle hook sends it (a tick or so
  // later, as a host would) through ResendDamaged.
  bool resend_due = false;
  void ResendDamaged() {
    if (!resend_due) return;
    host.Send(last_reply_);
    resend_due = false;
  }

  HostFixture() {
    char name[] = "/tmp/kvw-fm-host-XXXXXX";
    const char* made = mkdtemp(name);
    EXPECT_NE(made, nullptr);
    host_root = made != nullptr ? made : "/tmp";
    service = std::make_unique<demohost::FileService>(
        std::map<char, std::filesystem::path>{{'C', host_root}});
    core::InstallTickHandler(p);
    core::ConfigByte(p, core::config_field::kPortIndex) = 0;
    serial::OpenPort(p);
    p.serial.line = serial::LineSettings{4, 0, 1, 0};
    serial::ApplyLineSettings(p);
    host.Attach(t.m);
    for (int i = 0; i < 3; ++i) pc::Idle(t.m);
    host.on_receive = [this](uint8_t byte) { Feed(byte); };
    p.fmlink.FileManagerOpen = 0xFF;  // the conversation is open, as OpenFileManager leaves it
  }
  ~HostFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(host_root, ignored);
  }

  // A file of the host's drive C: ("DATA/A.TXT"), with the given Linux modification time.
  void HostFile(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path path = host_root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void HostDirectory(const std::string& relative) {
    std::filesystem::create_directories(host_root / relative);
  }
  std::string HostContents(const std::string& relative) {
    std::ifstream in(host_root / relative, std::ios::binary);
    if (!in) return "";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool HostExists(const std::string& relative) {
    return std::filesystem::exists(host_root / relative);
  }
  // The host file's entry as a fresh service lists it (so the test's own service keeps its
  // state): its DOS date, time and size.
  HostFound HostEntry(const char* dos_path) {
    demohost::FileService fresh({{'C', host_root}});
    const filemgr::FileRequest r = filemgr::MakeFindFirst(dos_path);
    const demohost::CodedReply coded = fresh.Handle(r.bytes.data(), r.length);
    uint8_t out[2048];
    size_t n = 0;
    HostFound found;
    if (!filemgr::DecodePayload(coded.flags, coded.payload.data(), coded.payload.size(), out,
                                sizeof out, n) ||
        n < 24) {
      return found;
    }
    found.status = out[1];
    found.attribute = out[2];
    found.time = uint16_t(out[3] | out[4] << 8);
    found.date = uint16_t(out[5] | out[6] << 8);
    found.size = uint32_t(out[7] | out[8] << 8 | out[9] << 16 | uint32_t(out[10]) << 24);
    return found;
  }

  // Requests with this command byte.
  std::vector<Request> Sent(uint8_t command) const {
    std::vector<Request> out;
    for (const Request& r : requests) {
      if (!r.empty() && r[0] == command) out.push_back(r);
    }
    return out;
  }
  static std::string PathOf(const Request& r, size_t offset = 3) {
    std::string s;
    for (size_t i = offset; i < r.size() && r[i] != 0; ++i) s += char(r[i]);
    return s;
  }

 private:
  std::string part_;
  std::string last_reply_;  // as it went on the line

  void Feed(uint8_t byte) {
    if (hears_nothing) return;
    if (part_.empty() && byte != 0xF6) {  // acknowledgements, 05h 'C', the repeat mark
      singles.push_back(char(byte));
      if (byte == 0x15 && !last_reply_.empty()) {  // the last reply once more, as hosts do
        ++naks_heard;
        if (replies_damaged) {
          resend_due = true;
        } else {
          host.Send(last_reply_);
        }
      }
      return;
    }
    part_.push_back(char(byte));
    if (part_.size() < 3) return;
    const size_t length = uint8_t(part_[1]) | (uint8_t(part_[2]) << 8);
    if (part_.size() < 3 + length + 2) return;
    const auto* body = reinterpret_cast<const uint8_t*>(part_.data() + 1);
    const uint16_t crc = hostlink::Crc16Kermit(body, 2 + length);
    const uint8_t flags = uint8_t(part_[3]);
    const bool right =
        uint8_t(part_[3 + length]) == (crc & 0xFF) && uint8_t(part_[4 + length]) == (crc >> 8);
    const std::string payload = part_.substr(4, length - 1);
    part_.clear();
    if (!right || requests_damaged) {
      ++blocks_bad;
      host.Send(std::string(1, '\x15'));
      return;
    }
    host.Send(std::string(1, char(0x06 + ((flags >> 3) & 1))));
    Request request(2048);
    size_t n = 0;
    if (!filemgr::DecodePayload(uint8_t(flags & 0x80),
                                reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                                request.data(), request.size(), n)) {
      ADD_FAILURE() << "the remote sent a block that does not decode";
      return;
    }
    request.resize(n);
    requests.push_back(request);
    if (on_request) on_request(request);
    demohost::CodedReply reply;
    if (!(answer && answer(request, reply)))
      reply = service->Handle(request.data(), request.size());
    if (reply.flags == kSilent) return;            // a host that says nothing
    if (!request.empty() && request[0] == 0x10) {  // FmEnd: no answer, numbering starts again
      host_sequence = 0;
      return;
    }
    Reply(reply);
  }

 public:
  void Reply(const demohost::CodedReply& reply) {
    const std::string data(reply.payload.begin(), reply.payload.end());
    last_reply_ = test_support::HostBlock(host_sequence, data, reply.flags, replies_damaged);
    host.Send(last_reply_);
    host_sequence = uint8_t((host_sequence + 1) & 7);
  }
};

// A find reply of the given entries (status, attribute, name), as a host would code it.
inline demohost::CodedReply FindReply(
    const std::vector<std::tuple<uint8_t, uint8_t, std::string, uint32_t>>& entries) {
  demohost::CodedReply r;
  r.payload.push_back(0);
  for (const auto& [status, attribute, name, size] : entries) {
    const size_t at = r.payload.size();
    r.payload.resize(at + 23, 0);
    r.payload[at] = status;
    r.payload[at + 1] = attribute;
    const uint16_t time = DosTime(1, 1), date = DosDate(1991, 3, 3);
    r.payload[at + 2] = uint8_t(time), r.payload[at + 3] = uint8_t(time >> 8);
    r.payload[at + 4] = uint8_t(date), r.payload[at + 5] = uint8_t(date >> 8);
    r.payload[at + 6] = uint8_t(size), r.payload[at + 7] = uint8_t(size >> 8);
    r.payload[at + 8] = uint8_t(size >> 16), r.payload[at + 9] = uint8_t(size >> 24);
    for (size_t i = 0; i < name.size() && i < 12; ++i) r.payload[at + 10 + i] = uint8_t(name[i]);
  }
  return r;
}

}  // namespace filemgr_test
