// The stand-in PC: the one owner of every device the program talks to.
// This layer knows nothing of the program above it; the program knows nothing of Linux.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/dos_state.h"
#include "pc/serial_port.h"

namespace pc {

struct Machine;

constexpr uint32_t kMemoryBytes = 0x100000;  // 1 MB of real-mode memory
constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kColourVideoSegment = 0xB800;
constexpr uint16_t kMonoVideoSegment = 0xB000;

// BIOS data area offsets (segment 0040h).
constexpr uint16_t kBdaEquipment = 0x10;     // word
constexpr uint16_t kBdaShiftState = 0x17;    // byte: bit0 RShift, 1 LShift, 2 Ctrl, 3 Alt, 4 Scroll, 5 Num, 6 Caps, 7 Ins
constexpr uint16_t kBdaShiftState2 = 0x18;   // byte: extended shift state
constexpr uint16_t kBdaKeyHead = 0x1A;       // word: offset in segment 40h of the next key to read
constexpr uint16_t kBdaKeyTail = 0x1C;       // word: offset of the next free slot
constexpr uint16_t kBdaKeyBuffer = 0x1E;     // 16 words, 1Eh..3Dh
constexpr uint16_t kBdaKeyBufferEnd = 0x3E;
constexpr uint16_t kBdaVideoMode = 0x49;     // byte
constexpr uint16_t kBdaColumns = 0x4A;       // word
constexpr uint16_t kBdaPageSize = 0x4C;      // word
constexpr uint16_t kBdaPageStart = 0x4E;     // word
constexpr uint16_t kBdaCursorPos = 0x50;     // 8 words, column in low byte, row in high byte
constexpr uint16_t kBdaCursorShape = 0x60;   // word
constexpr uint16_t kBdaActivePage = 0x62;    // byte
constexpr uint16_t kBdaTickCount = 0x6C;     // dword
constexpr uint16_t kBdaMidnight = 0x70;      // byte
constexpr uint16_t kBdaKeyFlags3 = 0x96;     // byte: bit1 = E0 prefix seen, bit0 = E1 prefix seen

// Registers as an interrupt handler sees them. Only what the handlers of this system use.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0;
  bool carry = false;
  uint8_t al() const { return ax & 0xFF; }
  uint8_t ah() const { return ax >> 8; }
  void set_al(uint8_t v) { ax = (ax & 0xFF00) | v; }
  void set_ah(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
};

// An entry of the interrupt vector table: a handler and the context it was installed with.
// A handler "chains" by calling CallVector on the vector it saved.
using HandlerFn = void (*)(void* context, Machine& m, Regs& regs);
struct Vector {
  HandlerFn fn = nullptr;
  void* context = nullptr;
  bool operator==(const Vector&) const = default;
};

struct Pic {                  // 8259 at ports 20h/21h
  uint8_t mask = 0xB8;        // IRQ0, 1, 2 and 6 enabled as the BIOS leaves it
  uint8_t request = 0;        // raised lines not yet delivered
  uint8_t in_service = 0;     // delivered lines awaiting end of interrupt
};

struct Pit2 {                 // 8253 channel 2 (speaker tone) and the speaker gate of port 61h
  uint8_t mode_byte = 0;
  uint16_t divisor = 0;
  bool expect_high = false;   // low byte written, high byte next
  uint8_t port61 = 0;         // bits 0 (gate) and 1 (speaker data); bit 7 keyboard acknowledge
  bool sounding = false;
  uint64_t sound_start_clocks = 0;
};

struct KeyboardController {   // port 60h and the keyboard's IRQ1
  std::deque<uint8_t> pending;  // scan codes typed, not yet handed to the PC
  uint8_t data = 0;             // the byte port 60h returns
  bool full = false;            // a byte is waiting for the IRQ1 handler
};

struct Options {              // what the command line and tests choose about the machine
  std::vector<std::pair<char, std::string>> drives;  // extra drive letters; C: defaults to the start dir
  bool mono = false;
  bool window = false;  // the console is a window of its own (window_console.h), not the terminal
  std::string command_tail;          // NAME given on the command line, becomes the DOS command tail
  std::string comspec;               // the interpreter named by COMSPEC
  // The Linux program that runs when a program starts the DOS command interpreter
  // (COMMAND.COM, which Linux lacks): empty for $SHELL, else /bin/sh. Tests name /bin/true.
  std::string dos_shell;
  uint16_t multitasker_shadow = 0;   // tests: a DESQview-like multitasker with this shadow segment
  // The far end of COM1-COM4: "none", a tty path, tcp:HOST:PORT, listen:[HOST:]PORT, pty[:PATH].
  std::array<std::string, 4> com_wires{"none", "none", "none", "none"};
};

struct Machine {
  std::vector<uint8_t> memory = std::vector<uint8_t>(kMemoryBytes, 0);
  std::array<Vector, 256> vectors{};
  Pic pic;
  Pit2 pit2;
  KeyboardController keyboard;
  SerialPorts serial;
  Clock clock;
  DosState dos;
  Options options;
  std::unique_ptr<Console> console;

  bool interrupts_enabled = true;  // the processor's interrupt flag
  int handler_depth = 0;           // > 0 while an interrupt handler runs
  // A handler runs with interrupts off and no serial port has work due (NothingToDeliver),
  // kept at every change of the three; In reads it for each byte a serial handler takes.
  bool handler_quiet = false;
  // On the real clock, machine calls with nothing due left before the next one looks at the
  // clock for a tick or the wires' timed work (interrupts.cpp).
  uint32_t calls_before_clock_look = 1;
  uint64_t ticks_delivered = 0;    // IRQ0s raised since boot
  uint64_t ticks_skipped = 0;      // ticks dropped after a long stall instead of caught up
  uint64_t interrupts_delivered = 0;  // hardware interrupts handed to their vectors (or EOI'd)
  uint64_t host_polled_clocks = 0;    // when Idle last looked at the host's descriptors (idle.cpp)
  int exit_code = -1;              // set by DosTerminate
  bool quit_signal = false;        // SIGTERM or SIGHUP arrived (set from the signal pipe)
  void (*quit_hook)(void* context) = nullptr;  // what the program does on a quit signal
  void* quit_context = nullptr;
  // Tests only: runs inside Idle as the far end of the machine (a scripted peer, a stop rule).
  std::function<void(Machine&)> idle_hook;
  // Tests only: the virtual clock may not pass this reading (0 = no limit). A program that
  // waits for something that never comes then fails with VirtualTimeExhausted, not a hang.
  uint64_t virtual_limit_clocks = 0;
};

// Thrown by DosTerminate and caught by Run; it never leaves this layer's Run.
struct ProgramExit {
  int code;
};

// Thrown by Idle when the virtual clock reaches virtual_limit_clocks (tests only).
struct VirtualTimeExhausted : std::runtime_error {
  VirtualTimeExhausted() : std::runtime_error("the machine waited past its virtual time limit") {}
};

// Boots the PC: BIOS data area, default vectors, video mode 3, the DOS program block with its
// environment and command tail. `console` is the terminal or the headless console; `clock`
// real or virtual. On failure (a drive directory that does not exist) returns false and a sentence.
[[nodiscard]] bool Boot(Machine& m, std::string& error);
// The DOS half of Boot: the program segment prefix, environment, command tail and drives.
// On failure returns false with one sentence in `error`.
[[nodiscard]] bool DosBoot(Machine& m, std::string& error);

// Runs the program's entry until it terminates through DosTerminate; returns the exit code.
int Run(Machine& m, void (*entry)(void* context), void* context);

// --- memory -----------------------------------------------------------------------------
inline uint32_t Linear(uint16_t segment, uint16_t offset) {
  return ((uint32_t{segment} << 4) + offset) & (kMemoryBytes - 1);
}
inline uint8_t Peek(const Machine& m, uint16_t seg, uint16_t off) { return m.memory[Linear(seg, off)]; }
inline void Poke(Machine& m, uint16_t seg, uint16_t off, uint8_t v) { m.memory[Linear(seg, off)] = v; }
uint16_t PeekWord(const Machine& m, uint16_t seg, uint16_t off);
void PokeWord(Machine& m, uint16_t seg, uint16_t off, uint16_t v);
// A pointer to `count` bytes at seg:off, or nullptr when they would run past 1 MB.
uint8_t* MemoryAt(Machine& m, uint16_t seg, uint16_t off, uint32_t count);

// --- ports and interrupts -----------------------------------------------------------------
// Port input from whatever chip answers at `port` (ports.cpp).
uint8_t InFromBus(Machine& m, uint16_t port);
// Port input. Inside a handler running with interrupts off and no serial work due, nothing can
// be delivered first, and the reads a serial driver makes for each received byte are answered
// here without a call (uart_run.h): the case of every byte that arrives. A run of received
// bytes, once IIR has started it, is answered before anything else.
[[gnu::always_inline]] inline uint8_t In(Machine& m, uint16_t port) {
  ReceivedRun<SerialPort>& run = m.serial.run;
  assert(m.handler_quiet ==
         (m.handler_depth > 0 && !m.interrupts_enabled && !m.serial.service_due));
  assert(run.port == nullptr || (m.handler_quiet && run.left > 0));
  uint8_t value = 0;
  if (AnswerFromRun(run, port, value)) return value;
  if (AnswerFromTransmitRun(m.serial.transmit, port, value)) return value;
  int com_index = 0;
  uint16_t offset = 0;
  if (SerialPortAt(port, com_index, offset) && offset == kUartIir && m.handler_quiet &&
      ReadIdentStartingRun(run, m.serial.ports[size_t(com_index)], port, value)) {
    return value;
  }
  return InFromBus(m, port);
}
// Port output to whatever chip answers at `port` (ports.cpp).
void OutToBus(Machine& m, uint16_t port, uint8_t value);
// Port output. A polled transmitter's run takes the byte it writes to THR here, without a call.
[[gnu::always_inline]] inline void Out(Machine& m, uint16_t port, uint8_t value) {
  if (TakeIntoTransmitRun(m.serial.transmit, port, value)) return;
  OutToBus(m, port, value);
}
void Cli(Machine& m);
void Sti(Machine& m);  // also delivers what became due while interrupts were held back
// Raises a hardware interrupt line (0-7) at the PIC; delivered at the next machine call.
void RaiseIrq(Machine& m, int irq);
// Software interrupt through the vector table, as the INT instruction does.
void Interrupt(Machine& m, uint8_t vector, Regs& regs);
// Calls a saved vector "as an interrupt call" (pushf; call far).
void CallVector(Machine& m, const Vector& v, Regs& regs);
// Delivers pending, unmasked interrupts in priority order if the interrupt flag allows, and
// first raises the timer tick that has come due. Every BIOS and DOS service calls it on entry.
// On the real clock a call with nothing requested and no serial work due looks at the clock only
// once in kCallsPerClockLook calls: a tick or a wire's timed work is then seen that many machine
// calls late at most, a few microseconds against a tick's 55 milliseconds. Idle always looks.
void DeliverInterrupts(Machine& m);

// --- waiting ------------------------------------------------------------------------------
// The one place to wait: delivers what is due (ticks, keys, bytes) and, when nothing is,
// sleeps until the next tick or until input arrives. Never called from inside a handler.
void Idle(Machine& m);
// Waits through Idle for at least `microseconds` of machine time.
void WaitMicroseconds(Machine& m, uint32_t microseconds);

// --- BIOS ---------------------------------------------------------------------------------
// int 10h
void VideoSetMode(Machine& m, uint8_t mode);  // 3 and 7 text, 4, 5, 6 CGA graphics; clears the screen
uint8_t VideoGetMode(Machine& m);             // function 0Fh, AL
void VideoSetCursor(Machine& m, uint8_t row, uint8_t column, uint8_t page = 0);
void VideoGetCursor(Machine& m, uint8_t& row, uint8_t& column, uint8_t page = 0);
void VideoSetCursorShape(Machine& m, uint16_t shape);
void VideoScrollUp(Machine& m, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                   uint8_t bottom, uint8_t right);  // lines 0 blanks the window
void VideoScrollDown(Machine& m, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                     uint8_t bottom, uint8_t right);
void VideoWriteCharAttr(Machine& m, uint8_t ch, uint8_t attr, uint16_t count, uint8_t page = 0);
void VideoWriteChar(Machine& m, uint8_t ch, uint16_t count, uint8_t page = 0);
void VideoTeletype(Machine& m, uint8_t ch);  // BEL, BS, CR, LF interpreted; scrolls at the bottom
// Function FEh of a multitasker: returns its shadow segment, or `segment` when there is none.
uint16_t VideoGetShadowSegment(Machine& m, uint16_t segment);
// int 11h
uint16_t EquipmentWord(Machine& m);
// int 16h functions 00h and 01h: {scan code << 8 | ASCII}
uint16_t KeyRead(Machine& m);  // waits through Idle
bool KeyTest(Machine& m, uint16_t& key);  // false when the buffer is empty; never waits
uint8_t ShiftState(Machine& m);  // byte at 0040:0017
uint32_t BiosTickCount(Machine& m);

// The default handlers of the BIOS, installed by Boot; exposed for tests.
void BiosTimerHandler(void* context, Machine& m, Regs& regs);     // 08h
void BiosKeyboardHandler(void* context, Machine& m, Regs& regs);  // 09h

// --- serial ports -------------------------------------------------------------------------
// A far end of a serial port inside this process: in tests a modem model or a scripted host,
// in the program the demo host. Attached with AttachPeer; not owned by the machine.
class Peer {
 public:
  virtual ~Peer() = default;
  // A byte the UART put on the line.
  virtual void Receive(Machine& m, uint8_t byte) = 0;
  // DTR or RTS changed; also called once when the peer is attached.
  virtual void ControlLines(Machine& m, bool dtr, bool rts) = 0;
  // Called at every Idle: the peer may send bytes and change the status lines now.
  virtual void Poll(Machine& m) = 0;
};
// Puts `peer` at the far end of COM1-COM4 (`com_index` 0-3) in place of its wire.
void AttachPeer(Machine& m, int com_index, Peer* peer);
// Bytes from the far end toward the UART; they reach the receive register one at a time.
void PeerSend(Machine& m, int com_index, const uint8_t* bytes, size_t count);
// The status lines the far end presents: carrier, data set ready, clear to send, ring.
void PeerSetStatus(Machine& m, int com_index, bool dcd, bool dsr, bool cts, bool ri);

// --- DOS (int 21h) ------------------------------------------------------------------------
// Each returns 0 on success or the DOS error code.
namespace dos_error {
constexpr uint16_t kInvalidFunction = 1, kFileNotFound = 2, kPathNotFound = 3,
                   kTooManyOpenFiles = 4, kAccessDenied = 5, kInvalidHandle = 6,
                   kArenaTrashed = 7, kInsufficientMemory = 8, kInvalidBlock = 9,
                   kInvalidAccess = 12, kInvalidDrive = 15, kCurrentDirectory = 16,
                   kNotSameDevice = 17, kNoMoreFiles = 18, kWriteProtect = 19,
                   kWriteFault = 29, kFileExists = 80;
}

uint16_t DosGetPsp(Machine& m);  // 62h
Vector DosGetVector(Machine& m, uint8_t n);  // 35h
void DosSetVector(Machine& m, uint8_t n, Vector v);  // 25h
uint8_t DosGetDrive(Machine& m);  // 19h: 0 = A
uint8_t DosSelectDrive(Machine& m, uint8_t drive);  // 0Eh: returns the number of drive letters
uint16_t DosGetCurrentDirectory(Machine& m, uint8_t drive, char* buffer64);  // 47h, drive 0 = default
uint16_t DosChangeDirectory(Machine& m, const char* path);  // 3Bh
uint16_t DosMakeDirectory(Machine& m, const char* path);    // 39h
uint16_t DosRemoveDirectory(Machine& m, const char* path);  // 3Ah
uint16_t DosCreate(Machine& m, const char* path, uint16_t attributes, uint16_t& handle);  // 3Ch
uint16_t DosOpen(Machine& m, const char* path, uint8_t access, uint16_t& handle);        // 3Dh
uint16_t DosClose(Machine& m, uint16_t handle);                                          // 3Eh
uint16_t DosRead(Machine& m, uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& done);
uint16_t DosWrite(Machine& m, uint16_t handle, const uint8_t* buffer, uint16_t count,
                  uint16_t& done);  // 40h; count 0 truncates at the file pointer
uint16_t DosSeek(Machine& m, uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position);
uint16_t DosDelete(Machine& m, const char* path);                        // 41h
uint16_t DosRename(Machine& m, const char* from, const char* to);        // 56h
uint16_t DosGetFileTime(Machine& m, uint16_t handle, uint16_t& time, uint16_t& date);  // 5700h
uint16_t DosSetFileTime(Machine& m, uint16_t handle, uint16_t time, uint16_t date);    // 5701h
void DosSetDta(Machine& m, uint8_t* dta43);                                            // 1Ah
uint16_t DosFindFirst(Machine& m, const char* pattern, uint16_t attributes);             // 4Eh
uint16_t DosFindNext(Machine& m);                                                      // 4Fh
// 29h: parses a file name into an 11-byte blank-padded pattern; returns the position after it
// and AL as DOS does (0 no wildcards, 1 wildcards, FFh invalid drive).
uint8_t DosParseFileName(Machine& m, const char* text, uint8_t name11[11], const char** end);
void DosGetDate(Machine& m, uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& weekday);
void DosGetTime(Machine& m, uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);
uint16_t DosAllocate(Machine& m, uint16_t paragraphs, uint16_t& segment, uint16_t& largest);
uint16_t DosFree(Machine& m, uint16_t segment);
uint16_t DosResize(Machine& m, uint16_t segment, uint16_t paragraphs, uint16_t& largest);
void DosPrintString(Machine& m, const char* dollar_terminated);  // 09h, through the teletype
// 2Bh with AL=01h, CX='DE', DX='SQ': AL as returned (FFh when no multitasker is present).
uint8_t DosMultitaskerCheck(Machine& m);
[[noreturn]] void DosTerminate(Machine& m, uint8_t code);  // 4Ch
// 4B00h, load and execute: runs the program `dos_path` names as a child process with an empty
// command tail, with the console suspended (the terminal is the child's; a console without a
// terminal gives the child /dev/null instead), and waits for it to end. The path is a Linux
// program's absolute path (COMSPEC on this PC), a DOS path to an executable Linux file, or the
// DOS command interpreter COMMAND.COM, for which options.dos_shell runs. The child starts in
// the Linux directory of the current DOS directory. Returns 0 once the child has run, or the
// DOS error: 2 when there is no such executable program (the console is then left alone), the
// error of the failed start, or 8 when no process can be made.
uint16_t DosExec(Machine& m, const char* dos_path);
// 4Dh: how the last child ended: AH 0 normally (AL its exit status) or 1 by a signal (AL the
// signal's number).
uint16_t DosGetReturnCode(Machine& m);

// The Linux path a DOS path names, for this layer and its tests (empty when it cannot resolve).
std::string HostPathOf(Machine& m, const char* dos_path);

}  // namespace pc
