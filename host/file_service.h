// The demo host's file service: one decoded file-manager request in, one coded reply out,
// answered from Linux directories served as DOS drives. Knows nothing of blocks or the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace demohost {

struct CodedReply {
  std::vector<uint8_t> payload;
  uint8_t flags = 0;  // bit 7 run-length coded, bit 6 seven-bit packed
};

class FileService {
 public:
  // drives: letter ('C') -> directory served as that drive's root.
  explicit FileService(std::map<char, std::filesystem::path> drives);
  // A file still being created is put in its place; an opened one is closed.
  ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  // One decoded request (command, parameter word, operands); the coded reply. An unknown
  // command (or fewer than 3 bytes) is answered 01h, a request too short for its command 0Dh.
  // FmEnd (10h) returns an empty payload and must not be answered.
  CodedReply Handle(const uint8_t* request, size_t length);

  // The most file bytes a read reply carries, and (divided by the 23 bytes of an entry, at
  // least one) the most entries a find reply does; at most 1,024 bytes and 32 entries.
  void SetReplyLimit(size_t limit_bytes);
  // The answer to the last request made again within `limit_bytes` (as SetReplyLimit, which it
  // also sets), when that answer can be made shorter: a read from the same place in the file,
  // a find from the same entry; what the shorter answer leaves out comes with the next request.
  // False, and nothing changed, when the last answer was no read or find, or already fits.
  bool Shorter(size_t limit_bytes, CodedReply& reply);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace demohost
