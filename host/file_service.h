#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>
namespace demohost {
struct CodedReply {
  std::vector<uint8_t> payload;
  uint8_t flags = 0;
};  // flags: bits 6/7
class FileService {
 public:
  // drives: letter ('C') -> directory served as that drive's root.
  explicit FileService(std::map<char, std::filesystem::path> drives);
  ~FileService();
  // One decoded request (command, parameter word, operands); the coded reply. FmEnd (10h)
  // returns an empty payload and must not be answered.
  CodedReply Handle(const uint8_t* request, size_t length);

 private:
  struct Impl;
  Impl* impl_;
};
}  // namespace demohost
