// One caller of the demo host, from log-in to hang-up, over any byte pipe: bytes from the
// remote go in through Receive, bytes for it come out through the send function, and Poll
// does what time and the shell bring (Poll also collects a shell hung up before, so it is
// called once a tick even while no one is on the line). It never blocks.
//
// The host's own rules (the remote's user has only the keyboard to ask with):
// - F10 (scan code 44h) in the remote-control screen opens a chat ('T'); F9 (43h) there, or
//   the request 05h 'R' while no chat is open, opens it with 'L', which has the remote
//   identify itself (0Bh 40h and the 39-byte identification, skipped by the host) before its
//   chat window opens. (The remote sends 05h 'R' for F9 only from its chat.) What the
//   remote types is echoed into its "Remote" pane; ESC (F10 on the remote sends ESC in a
//   chat) ends the chat and the screen is drawn again.
// - The screen starts with 'C', whose ACK the remote's 39-byte identification follows; with
//   copy_only=yes 'w' comes next (Copy alone in the remote's file manager), answered with
//   "\rKVW\r". A block holding 'C', 'L' or 'w' holds nothing after it, and the host drops the
//   remote's answer instead of taking it for keys: from its first byte (CR, or 0Bh after
//   'L') on, once the block is sent (its ACK may be lost) until kAnswerMs after the ACK.
// - F8 (42h) shows the graphics test picture in video mode 4; the next key brings the text
//   screen back ('*' and a full redraw).
// - When the shell exits the host sends 'D' and ends the call.
// - A caller who has not typed a password within the log-in limit (settings.login_limit_ms,
//   counted from the call and from each refusal) is told goodbye and dropped; so is a
//   logged-in caller heard nothing from for settings.idle_limit_ms, when that is set.
// - A wrong password is answered only after the wait the login gate gives it, and a password
//   is checked only once the gate allows (another call from the same address may have earned
//   a wait); bytes typed meanwhile are dropped.
// - 05h 'B', 'V' and 'I' pause the screen stream until the resume byte ' '.
// - 05h 'C' switches to the file manager's framing until its FmEnd request.
// - Blocks and replies shrink on a noisy line (block_size.h). A block NAKed is made again,
//   shorter, under its own number, as long as it never went again for want of an ACK (the
//   remote may then have taken it whole, and would take what it left out twice); the rest
//   follows in the next block.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/block_size.h"
#include "host/host_frames.h"
#include "host/host_screen.h"
#include "host/host_settings.h"
#include "host/scan_keys.h"
#include "host/screen_encoder.h"
#include "host/shell_process.h"

namespace demohost {

class FileService;

constexpr uint64_t kAckTimeoutMs = 2000;     // an unacknowledged block goes again after this
constexpr int kMaxSends = 30;                // then the host waits for the remote to speak
constexpr uint64_t kGreetingZerosMs = 3000;  // the wait for the remote's 00h 00h
constexpr uint64_t kAnswerMs = 1000;         // the remote answers 'C', 'L' and 'w' at once
constexpr size_t kIdentificationBytes = 39;  // after 'C'
constexpr size_t kLinkAnswerBytes = 2 + kIdentificationBytes;  // after 'L': 0Bh 40h first
constexpr size_t kCopyOnlyAnswerBytes = 5;                     // after 'w': "\rKVW\r"
constexpr uint64_t kPartialBlockMs = 3000;  // a remote block that stops half-way is dropped
// A reply after which the remote says nothing at all for this long went again: a remote that
// took it would have sent its next request, or repeated it (it waits 54 ticks for an ACK), so
// it is still waiting for the reply's introducer, which the line lost.
constexpr uint64_t kReplySilenceMs = 6000;
constexpr size_t kMaxBlockData = 512;   // data bytes in one screen block, on a clean line
constexpr size_t kMaxReplyData = 1024;  // file bytes in one read reply, on a clean line
constexpr int kMaxPasswordTries = 3;
// After its 'D' is acknowledged the host waits this long for the remote to drop DTR, as the
// remote's link reset does, before it hangs up itself.
constexpr uint64_t kEndGraceMs = 5000;
constexpr uint8_t kKeyF8 = 0x42, kKeyF9 = 0x43, kKeyF10 = 0x44;
// What a caller hears when the host is taken by another one, before the line is dropped: the
// line BUSY (CR LF before and after it, as a modem's result line comes) for the remote to know
// it by, then a sentence for a person at a terminal.
constexpr char kBusyText[] =
    "\r\nBUSY\r\nThe demo host is busy with another caller; try again later.\r\n";

enum class Phase : uint8_t { kIdle, kLogin, kGreeted, kScreen, kFileManager };

// How the host around the session rations password checks for the caller's address. Any
// function left empty: no wait, nothing recorded.
struct LoginGate {
  // The earliest time a password typed at `now_ms` may be checked (now_ms or later).
  std::function<uint64_t(uint64_t now_ms)> check_at;
  // A wrong password at `now_ms`: returns how long the refusal is held before it is said.
  std::function<uint64_t(uint64_t now_ms)> refused;
  std::function<void()> accepted;  // the right password
};

class HostSession {
 public:
  using SendFn = std::function<void(const uint8_t* bytes, size_t count)>;
  // `driven`: no shell; the caller writes the screen (screen().Write) and reads the keys
  // (typed()). Used by the tests.
  HostSession(HostSettings settings, bool driven, SendFn send);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  void Connect(uint64_t now_ms);  // the line came up: a new log-in
  void Disconnect();              // the line went down
  void Receive(uint8_t byte, uint64_t now_ms);
  void Poll(uint64_t now_ms);
  // For the calls that follow (Connect keeps it).
  void SetLoginGate(LoginGate gate) { gate_ = std::move(gate); }

  Phase phase() const { return phase_; }
  // The host wants the line dropped: too many wrong passwords, the log-in or idle limit ran
  // out, or the remote kept the line for kEndGraceMs after it acknowledged 'D'.
  bool hang_up() const { return hang_up_; }
  bool chat_open() const { return chat_open_; }
  bool picture_shown() const { return picture_; }
  bool paused() const { return paused_; }
  bool keyboard_std() const { return keyboard_std_; }
  HostScreen& screen() { return screen_; }
  const ScreenEncoder& encoder() const { return encoder_; }
  const std::string& typed() const { return typed_; }  // driven: the keys as shell bytes
  void EndShell() { shell_exited_ = true; }            // driven: as if the shell exited
  int shell_descriptor() const { return shell_.descriptor(); }
  pid_t shell_pid() const { return shell_.pid(); }  // -1 when no shell is running
  // Nothing queued or waiting for an acknowledgement, and the screen as the remote shows it.
  bool idle() const;
  uint64_t blocks_sent() const { return blocks_sent_; }
  uint64_t blocks_resent() const { return blocks_resent_; }
  // The most data bytes the next block or read reply may hold, as the line has fared.
  size_t block_limit() const { return block_size_.limit(); }

 private:
  struct Outgoing {
    bool active = false;
    uint8_t seq = 0;
    std::vector<uint8_t> frame;
    uint64_t sent_ms = 0;
    int sends = 0;
    size_t answer_bytes = 0;      // holds 'C', 'L' or 'w': the remote's answer follows its ACK
    bool carries_end = false;     // holds 'D'
    std::vector<Atom> atoms;      // a screen block's atoms, to make it again shorter
    size_t data_bytes = 0;        // the data as framed (a reply: coded)
    bool unacked_resend = false;  // went again for want of an ACK: never to be made shorter
    bool from_service = false;    // a reply the file service made
  };

  void SendBytes(const std::vector<uint8_t>& bytes);
  void SendText(const std::string& text);
  void LoginByte(uint8_t byte, uint64_t now_ms);
  void CheckPassword(uint64_t now_ms);
  void PollLogin(uint64_t now_ms);
  void Drop(const char* text);  // says goodbye and asks for the line to be dropped
  void StartScreen(uint64_t now_ms);
  void ScreenByte(uint8_t byte, uint64_t now_ms);
  void KeyByte(uint8_t byte);
  void ChatByte(uint8_t byte);
  void Request(uint8_t letter);
  void OpenChat(uint8_t opcode);  // 'T', or 'L' with the remote's identification
  void Acked(uint8_t parity, uint64_t now_ms);
  void SendNextBlock(uint64_t now_ms);
  // Frames the queue's next atoms, within the block size, as block `seq`.
  void BuildBlock(uint8_t seq, uint64_t now_ms);
  void Resend(uint64_t now_ms);
  void ScreenNak(uint64_t now_ms);
  void ReplyNak(uint64_t now_ms);
  void PollScreen(uint64_t now_ms);
  void OpenFileManager();
  void FileManagerByte(uint8_t byte, uint64_t now_ms);
  void FileRequest(uint64_t now_ms);
  void CloseFileManager();
  // `from_service`: the file service made it (and can make it again shorter).
  std::vector<uint8_t> Answer(const uint8_t* request, size_t count, uint8_t& coding_flags,
                              bool& from_service);

  HostSettings settings_;
  bool driven_;
  SendFn send_;
  Phase phase_ = Phase::kIdle;
  bool hang_up_ = false;

  // log-in
  std::string line_;
  int tries_ = 0;
  int zeros_seen_ = 0;
  uint64_t greeting_deadline_ms_ = 0;
  LoginGate gate_;
  uint64_t login_deadline_ms_ = 0;  // the password must be in by then
  // A typed password waiting for its check, or a refusal waiting to be said, until held_until.
  enum class Held : uint8_t { kNothing, kCheck, kRefusal } held_ = Held::kNothing;
  std::string held_attempt_;
  uint64_t held_until_ms_ = 0;
  uint64_t last_heard_ms_ = 0;  // the last byte from the remote, for the idle limit

  // screen stream
  HostScreen screen_;
  ScreenEncoder encoder_;
  ShellProcess shell_;
  KeyTranslator keys_;
  std::string typed_;
  std::deque<Atom> queue_;
  uint64_t encoded_changes_ = ~uint64_t{0};  // screen_.changes() when last encoded
  Outgoing outgoing_;
  uint8_t next_seq_ = 0;
  uint64_t blocks_sent_ = 0, blocks_resent_ = 0;
  BlockSize block_size_{kMaxReplyData};  // screen blocks are kept within kMaxBlockData too
  bool after_zero_ = false, after_05_ = false, awaiting_keyboard_type_ = false;
  size_t answer_left_ = 0;        // bytes of the remote's answer still to drop
  uint8_t answer_first_ = 0;      // the byte it starts with
  bool answer_started_ = false;   // that byte came
  uint64_t answer_until_ms_ = 0;  // kAnswerMs after the ACK; no limit before it
  bool paused_ = false;
  bool chat_open_ = false;
  uint8_t chat_key_break_ = 0;  // F10 or F9 opened the chat: its break code may still come
  bool picture_ = false;
  bool shell_exited_ = false;
  bool end_sent_ = false;
  bool end_acked_ = false;
  uint64_t end_acked_ms_ = 0;
  bool keyboard_std_ = true;

  // file manager
  RemoteBlockReader reader_;
  uint64_t block_start_ms_ = 0;
  int last_request_seq_ = -1;
  Outgoing reply_;
  std::unique_ptr<FileService> files_;
};

}  // namespace demohost
