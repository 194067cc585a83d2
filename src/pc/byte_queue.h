// A first-in first-out run of bytes between a serial port and its far end, kept in one piece:
// appended at the back, taken from the front, and written to a descriptor in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

struct ByteQueue {
  std::vector<uint8_t> bytes;  // bytes[head..] are queued; those before head are taken
  size_t head = 0;

  bool empty() const { return head == bytes.size(); }
  size_t size() const { return bytes.size() - head; }
  const uint8_t* data() const { return bytes.data() + head; }

  // The front byte, taken (the queue must not be empty). The space it held is given back at
  // the next append.
  uint8_t TakeFront() { return bytes[head++]; }
  // Takes `count` bytes (no more than size()) off the front.
  void Drop(size_t count) {
    head += count;
    if (head >= bytes.size()) clear();
  }
  void push_back(uint8_t byte) {
    MakeRoom();
    bytes.push_back(byte);
  }
  void Append(const uint8_t* from, size_t count) {
    MakeRoom();
    bytes.insert(bytes.end(), from, from + count);
  }
  void clear() {
    bytes.clear();
    head = 0;
  }

 private:
  // The taken bytes are given back once they are half of what is stored, so the queue never
  // holds more than twice its contents and each byte is moved at most once on average.
  void MakeRoom() {
    if (head == 0 || head < bytes.size() / 2) return;
    bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(head));
    head = 0;
  }
};

}  // namespace pc
