#include "host/host_session.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "filemgr/fm_commands.h"
#include "filemgr/payload_codings.h"
#include "host/file_service.h"
#include "host/host_password.h"
#include "host/test_picture.h"

namespace demohost {

namespace {

constexpr uint8_t kGreeting[] = {0x00, 0xCD, 0x0B};
constexpr uint8_t kStatusInvalidFunction = 0x01;
constexpr uint8_t kStatusInvalidData = 0x0D;
constexpr uint8_t kKeyboardStd = 0x20;  // 'C' argument: the standard keyboard

bool IsRequestLetter(uint8_t byte) {
  return byte == 'B' || byte == 'V' || byte == 'R' || byte == 'D' || byte == 'I' || byte == 'C';
}

// What the remote answers a block's command with, right after the block's ACK: its length
// and its first byte (CR for the identification and "\rKVW\r", 0Bh before it after 'L').
struct RemoteAnswer {
  size_t bytes = 0;
  uint8_t first = 0;
};
RemoteAnswer AnswerTo(const Atom& atom) {
  if (atom.size() < 2 || atom[0] != kEscape02) return {};
  switch (atom[1]) {
    case 'C':
      return {kIdentificationBytes, '\r'};
    case 'L':
      return {kLinkAnswerBytes, 0x0B};
    case 'w':
      return {kCopyOnlyAnswerBytes, '\r'};
    default:
      return {};
  }
}

// The modifier and lock keys: pressing them does not count as "a key" for the picture.
bool IsModifierMake(uint8_t code) {
  return code == 0x1D || code == 0x2A || code == 0x36 || code == 0x38 || code == 0x3A ||
         code == 0x45 || code == 0x46 || code == 0xE0;
}

}  // namespace

HostSession::HostSession(HostSettings settings, bool driven, SendFn send)
    : settings_(std::move(settings)), driven_(driven), send_(std::move(send)) {
  screen_.SetReplySink([this](const char* bytes, size_t count) {
    if (!driven_) shell_.Write(std::string(bytes, count));
  });
}

HostSession::~HostSession() = default;

void HostSession::SendBytes(const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) send_(bytes.data(), bytes.size());
}

void HostSession::SendText(const std::string& text) {
  send_(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool HostSession::idle() const {
  return phase_ == Phase::kScreen && !outgoing_.active && queue_.empty() &&
         (chat_open_ || picture_ ||
          (encoder_.known() && encoder_.shown().cells == screen_.Snapshot().cells));
}

void HostSession::Connect(uint64_t now_ms) {
  Disconnect();
  block_size_.Reset();
  phase_ = Phase::kLogin;
  login_deadline_ms_ = now_ms + settings_.login_limit_ms;
  last_heard_ms_ = now_ms;
}

void HostSession::Drop(const char* text) {
  SendText(text);
  hang_up_ = true;
  phase_ = Phase::kIdle;
}

void HostSession::Disconnect() {
  phase_ = Phase::kIdle;
  hang_up_ = false;
  line_.clear();
  tries_ = 0;
  zeros_seen_ = 0;
  held_ = Held::kNothing;
  held_attempt_.clear();
  shell_.Stop();
  keys_.Reset();
  queue_.clear();
  outgoing_ = Outgoing{};
  reply_ = Outgoing{};
  next_seq_ = 0;
  after_zero_ = after_05_ = awaiting_keyboard_type_ = false;
  answer_left_ = 0;
  paused_ = chat_open_ = picture_ = shell_exited_ = end_sent_ = end_acked_ = false;
  chat_key_break_ = 0;
  keyboard_std_ = true;
  reader_.Reset();
  last_request_seq_ = -1;
  files_.reset();
  encoder_.Invalidate();
}

// --- log-in -------------------------------------------------------------------------------

void HostSession::LoginByte(uint8_t byte, uint64_t now_ms) {
  if (held_ != Held::kNothing) return;  // nothing is read while an answer is held
  if (byte == '\b' || byte == 0x7F) {
    if (!line_.empty()) line_.pop_back();
    return;
  }
  if (byte != '\r') {
    if (byte >= 0x20 && line_.size() < 64) line_ += char(byte);
    return;
  }
  if (line_.empty()) return;  // the remote's two CRs, or Enter alone
  held_attempt_ = line_;
  line_.clear();
  held_ = Held::kCheck;
  held_until_ms_ = gate_.check_at ? std::max(now_ms, gate_.check_at(now_ms)) : now_ms;
  PollLogin(now_ms);
}

void HostSession::CheckPassword(uint64_t now_ms) {
  const std::string attempt = std::move(held_attempt_);
  held_attempt_.clear();
  held_ = Held::kNothing;
  if (settings_.password_hash.empty()) {
    SendText(
        "\r\nLog-ins are refused: no password is set. Set password_hash=... in " +
        (settings_.config_path.empty() ? std::string("kvw-host.conf") : settings_.config_path) +
        ".\r\n");
    // Each line counts as a try, so that a caller cannot keep the host by typing lines.
    if (++tries_ >= kMaxPasswordTries) {
      Drop("Goodbye.\r\n");
      return;
    }
    login_deadline_ms_ = now_ms + settings_.login_limit_ms;
    return;
  }
  if (!PasswordMatches(attempt, settings_.password_hash)) {
    ++tries_;
    held_ = Held::kRefusal;
    held_until_ms_ = now_ms + (gate_.refused ? gate_.refused(now_ms) : 0);
    return;
  }
  if (gate_.accepted) gate_.accepted();
  SendBytes(std::vector<uint8_t>(std::begin(kGreeting), std::end(kGreeting)));
  // 00h 'f' tells the remote to offer Copy alone; 00h 00h says nothing and is read the same way.
  SendBytes({0x00, uint8_t(settings_.copy_only ? 'f' : 0x00)});
  phase_ = Phase::kGreeted;
  zeros_seen_ = 0;
  greeting_deadline_ms_ = now_ms + kGreetingZerosMs;
}

// The held check or refusal once its time has come, and the log-in limit. Repeats, since a
// check made at once (no wait) may be a refusal said at once.
void HostSession::PollLogin(uint64_t now_ms) {
  while (phase_ == Phase::kLogin && held_ != Held::kNothing && now_ms >= held_until_ms_) {
    if (held_ == Held::kCheck) {
      CheckPassword(now_ms);
      continue;
    }
    held_ = Held::kNothing;
    if (tries_ >= kMaxPasswordTries) {
      Drop("\r\nWrong password. Too many tries: goodbye.\r\n");
      return;
    }
    SendText("\r\nWrong password. Try again.\r\n");
    login_deadline_ms_ = now_ms + settings_.login_limit_ms;
  }
  if (phase_ == Phase::kLogin && held_ == Held::kNothing && now_ms >= login_deadline_ms_) {
    Drop("\r\nNo password in time: goodbye.\r\n");
  }
}

void HostSession::StartScreen(uint64_t now_ms) {
  phase_ = Phase::kScreen;
  next_seq_ = 0;
  outgoing_ = Outgoing{};
  queue_.clear();
  encoder_.Invalidate();
  if (!driven_) {
    screen_.Reset();
    std::string error;
    if (!shell_.Start(settings_.shell, settings_.root, error)) {
      screen_.Write("demo host: " + error + "\r\n");
      shell_exited_ = true;
    }
  }
  std::filesystem::path root = settings_.root;
  if (root.empty()) root = std::filesystem::current_path();
  files_ = std::make_unique<FileService>(std::map<char, std::filesystem::path>{{'C', root}});
  queue_.push_back(Atom{kEscape02, 'C', kKeyboardStd});
  if (settings_.copy_only) queue_.push_back(Atom{kEscape02, 'w'});
  SendNextBlock(now_ms);
}

// --- screen stream ------------------------------------------------------------------------

void HostSession::SendNextBlock(uint64_t now_ms) {
  BuildBlock(next_seq_, now_ms);
  next_seq_ = uint8_t((next_seq_ + 1) & 7);
  ++blocks_sent_;
  SendBytes(outgoing_.frame);
}

void HostSession::BuildBlock(uint8_t seq, uint64_t now_ms) {
  const size_t limit = std::min(kMaxBlockData, block_size_.limit());
  std::vector<uint8_t> data;
  std::vector<Atom> atoms;
  RemoteAnswer answer;
  bool carries_end = false;
  while (!queue_.empty() && (data.empty() || data.size() + queue_.front().size() <= limit)) {
    Atom& atom = queue_.front();
    answer = AnswerTo(atom);
    if (atom.size() == 2 && atom[0] == kEscape02 && atom[1] == 'D') carries_end = true;
    data.insert(data.end(), atom.begin(), atom.end());
    atoms.push_back(std::move(atom));
    queue_.pop_front();
    if (answer.bytes > 0) break;  // the remote's answer follows this block's ACK: stop here
  }
  if (answer.bytes > 0) {
    // Expected from now on, not from the ACK: an ACK lost on the line still has the answer
    // behind it. The wait is timed from the ACK the host does see.
    answer_left_ = answer.bytes;
    answer_first_ = answer.first;
    answer_started_ = false;
    answer_until_ms_ = ~uint64_t{0};
  }
  outgoing_ = Outgoing{};
  outgoing_.active = true;
  outgoing_.seq = seq;
  outgoing_.frame = FrameBlock(seq, 0, data.data(), data.size());
  outgoing_.sent_ms = now_ms;
  outgoing_.sends = 1;
  outgoing_.answer_bytes = answer.bytes;
  outgoing_.carries_end = carries_end;
  outgoing_.atoms = std::move(atoms);
  outgoing_.data_bytes = data.size();
}

// The remote did not take the screen block: it goes again, shorter when it may be made so.
void HostSession::ScreenNak(uint64_t now_ms) {
  if (!outgoing_.active) return;
  block_size_.Failed(outgoing_.data_bytes);
  const size_t limit = std::min(kMaxBlockData, block_size_.limit());
  if (outgoing_.unacked_resend || outgoing_.data_bytes <= limit || outgoing_.atoms.size() < 2) {
    Resend(now_ms);
    return;
  }
  // Its atoms go back in front of the queue and the block is made again from them. An answer
  // it asked for is asked for again only if its command is still in it.
  const int sends = outgoing_.sends;
  for (auto atom = outgoing_.atoms.rbegin(); atom != outgoing_.atoms.rend(); ++atom) {
    queue_.push_front(std::move(*atom));
  }
  if (outgoing_.answer_bytes > 0) answer_left_ = 0;
  BuildBlock(outgoing_.seq, now_ms);
  outgoing_.sends = sends + 1;
  ++blocks_resent_;
  SendBytes(outgoing_.frame);
}

void HostSession::Resend(uint64_t now_ms) {
  Outgoing& out = phase_ == Phase::kFileManager ? reply_ : outgoing_;
  if (!out.active) return;
  out.sent_ms = now_ms;
  ++out.sends;
  ++blocks_resent_;
  SendBytes(out.frame);
}

void HostSession::Acked(uint8_t parity, uint64_t now_ms) {
  if (!outgoing_.active || parity != (outgoing_.seq & 1)) return;  // stale: ignored
  outgoing_.active = false;
  if (outgoing_.sends == 1) block_size_.Clean(outgoing_.data_bytes);
  if (outgoing_.answer_bytes > 0 && answer_left_ > 0) answer_until_ms_ = now_ms + kAnswerMs;
  if (outgoing_.carries_end) {
    end_acked_ = true;
    end_acked_ms_ = now_ms;
  }
}

void HostSession::ScreenByte(uint8_t byte, uint64_t now_ms) {
  if (after_zero_) {
    after_zero_ = false;
    if (byte == kAckEven || byte == kAckOdd) {
      Acked(byte & 1, now_ms);
      return;
    }
    if (byte == kNak) {
      if (!paused_) ScreenNak(now_ms);
      return;
    }
    // The 00h was a chat key without an ASCII code; this byte stands on its own.
  }
  if (after_05_) {
    after_05_ = false;
    if (IsRequestLetter(byte)) {
      Request(byte);
      return;
    }
    if (!paused_) KeyByte(0x05);
  }
  if (byte == 0x00) {
    after_zero_ = true;
    return;
  }
  if (answer_left_ > 0) {
    if (now_ms >= answer_until_ms_) {
      answer_left_ = 0;  // it never came
    } else if (answer_started_ || byte == answer_first_) {
      // Keys sent before the remote took the block (the break code of F9) are still keys.
      answer_started_ = true;
      --answer_left_;
      return;
    }
  }
  if (awaiting_keyboard_type_) {
    awaiting_keyboard_type_ = false;
    if ((byte & 0xC0) == 0xC0) {
      keyboard_std_ = (byte & 0x20) != 0;
      return;
    }
  }
  if (byte == 0x05) {
    after_05_ = true;
    return;
  }
  if (paused_) {
    if (byte == ' ') paused_ = false;
    return;
  }
  KeyByte(byte);
}

void HostSession::Request(uint8_t letter) {
  switch (letter) {
    case 'B':  // busy in a menu, a shell or the viewer
    case 'V':  // the voice-to-data switch
      paused_ = true;
      break;
    case 'I':  // the keyboard type follows, then resume
      paused_ = true;
      awaiting_keyboard_type_ = true;
      break;
    case 'R':
      if (!chat_open_ && !picture_) OpenChat('L');
      break;
    case 'D':  // the remote hangs up: nothing more is sent
      end_sent_ = true;
      queue_.clear();
      outgoing_.active = false;
      break;
    case 'C':
      OpenFileManager();
      break;
    default:
      break;
  }
}

void HostSession::KeyByte(uint8_t byte) {
  if (chat_open_) {
    // The break code of the key that opened the chat may follow its make code as a scan
    // code, sent before the remote took the 'T' or 'L': it is no character typed in the chat.
    const bool key_break = chat_key_break_ != 0 && byte == chat_key_break_;
    chat_key_break_ = 0;
    if (!key_break) ChatByte(byte);
    return;
  }
  std::string bytes;
  if (picture_) {
    keys_.Take(byte, bytes);  // keeps the shift state; the key itself only ends the picture
    if (byte < 0x80 && !IsModifierMake(byte)) {
      picture_ = false;
      queue_.push_back(Atom{kEscape02, '*'});
      encoder_.Invalidate();
    }
    return;
  }
  if (byte == kKeyF10 || byte == kKeyF9) {
    OpenChat(byte == kKeyF10 ? 'T' : 'L');
    chat_key_break_ = uint8_t(byte | 0x80);
    return;
  }
  if (byte == kKeyF8) {
    picture_ = true;
    for (Atom& atom : TestPictureAtoms()) queue_.push_back(std::move(atom));
    return;
  }
  keys_.Take(byte, bytes);
  if (bytes.empty()) return;
  if (driven_) {
    typed_ += bytes;
  } else {
    shell_.Write(bytes);
  }
}

void HostSession::OpenChat(uint8_t opcode) {
  chat_open_ = true;
  queue_.push_back(Atom{kEscape02, opcode});
  for (const char ch : std::string("Demo host here. Type away; ESC ends the chat.\r")) {
    queue_.push_back(Atom{uint8_t(ch)});
  }
}

void HostSession::ChatByte(uint8_t byte) {
  if (byte == 0x1B) {  // ESC ends the chat; the screen comes back whole
    queue_.push_back(Atom{0x1B});
    chat_open_ = false;
    encoder_.Invalidate();
    return;
  }
  if (byte == '\r' || byte == '\b' || (byte >= 0x20 && byte != 0x7F)) queue_.push_back(Atom{byte});
}

void HostSession::PollScreen(uint64_t now_ms) {
  if (!driven_ && shell_.running()) {
    bool exited = false;
    const std::string output = shell_.Read(exited);
    screen_.Write(output);
    if (exited) shell_exited_ = true;
  }
  if (end_acked_ && now_ms - end_acked_ms_ >= kEndGraceMs) hang_up_ = true;
  if (end_sent_ && !outgoing_.active && queue_.empty()) return;
  if (paused_) return;
  if (outgoing_.active) {
    if (now_ms - outgoing_.sent_ms >= kAckTimeoutMs && outgoing_.sends < kMaxSends) {
      // Lost on the way, or only its ACK was: the same block again, and shorter ones after it.
      block_size_.Failed(outgoing_.data_bytes);
      outgoing_.unacked_resend = true;
      Resend(now_ms);
    }
    return;
  }
  if (answer_left_ > 0) {
    if (now_ms < answer_until_ms_) return;  // the next block waits for the remote's answer
    answer_left_ = 0;
  }
  if (queue_.empty() && !chat_open_ && !picture_ && !end_sent_ &&
      (!encoder_.known() || screen_.changes() != encoded_changes_)) {
    encoded_changes_ = screen_.changes();
    for (Atom& atom : encoder_.Update(screen_.Snapshot())) queue_.push_back(std::move(atom));
  }
  if (queue_.empty() && shell_exited_ && !end_sent_) {
    queue_.push_back(Atom{kEscape02, 'D'});
    end_sent_ = true;
  }
  if (!queue_.empty()) SendNextBlock(now_ms);
}

// --- file manager -------------------------------------------------------------------------

void HostSession::OpenFileManager() {
  phase_ = Phase::kFileManager;
  // A block not yet acknowledged never reached the remote's decoder: the remote drains its
  // line before its first request. Its number is used again.
  if (outgoing_.active) next_seq_ = outgoing_.seq;
  outgoing_ = Outgoing{};
  answer_left_ = 0;  // an answer still owed comes before the remote's request, or never
  queue_.clear();
  // The file manager is opened from the chat, and the chat is still open when it closes.
  chat_open_ = true;
  picture_ = false;
  encoder_.Invalidate();
  reader_.Reset();
  last_request_seq_ = -1;
  reply_ = Outgoing{};
}

void HostSession::CloseFileManager() {
  phase_ = Phase::kScreen;
  next_seq_ = 0;
  reply_ = Outgoing{};
  last_request_seq_ = -1;
  after_zero_ = after_05_ = false;
  encoder_.Invalidate();
}

std::vector<uint8_t> HostSession::Answer(const uint8_t* request, size_t count,
                                         uint8_t& coding_flags, bool& from_service) {
  coding_flags = 0;
  from_service = false;
  if (files_) {
    files_->SetReplyLimit(block_size_.limit());
    CodedReply reply = files_->Handle(request, count);
    coding_flags = uint8_t(reply.flags & 0xC0);
    if (!reply.payload.empty()) {
      from_service = true;
      return reply.payload;
    }
  }
  return {kStatusInvalidFunction};
}

void HostSession::FileRequest(uint64_t now_ms) {
  const uint8_t flags = reader_.flags();
  const int seq = (flags >> 3) & 7;
  if (seq == last_request_seq_) {
    // The remote did not see the ACK, and threw the reply away while it waited for it. The
    // reply goes again and waits for its ACK once more, also when a stray byte of the line had
    // read as that ACK.
    SendBytes({AckFor(uint8_t(seq))});
    if (reply_.frame.size() > 0) {
      reply_.active = true;
      Resend(now_ms);
    }
    return;
  }
  if (reply_.active && reply_.sends == 1) block_size_.Clean(reply_.data_bytes);
  reply_.active = false;  // a new request: the previous reply arrived
  SendBytes({AckFor(uint8_t(seq))});
  last_request_seq_ = seq;
  const std::vector<uint8_t>& payload = reader_.payload();
  std::vector<uint8_t> request(4096);
  size_t decoded = 0;
  bool ok = true;
  if (flags & 0xC0) {
    ok = filemgr::DecodePayload(flags, payload.data(), payload.size(), request.data(),
                                request.size(), decoded);
  } else {
    decoded = payload.size();
    std::copy(payload.begin(), payload.end(), request.begin());
  }
  if (ok && decoded >= 1 && request[0] == filemgr::kFmEnd) {
    CloseFileManager();
    return;
  }
  uint8_t coding_flags = 0;
  bool from_service = false;
  const std::vector<uint8_t> answer =
      ok && decoded >= 3 ? Answer(request.data(), decoded, coding_flags, from_service)
                         : std::vector<uint8_t>{kStatusInvalidData};
  reply_ = Outgoing{};
  reply_.active = true;
  reply_.seq = next_seq_;
  reply_.frame = FrameBlock(next_seq_, coding_flags, answer.data(), answer.size());
  reply_.sent_ms = now_ms;
  reply_.sends = 1;
  reply_.data_bytes = answer.size();
  reply_.from_service = from_service;
  next_seq_ = uint8_t((next_seq_ + 1) & 7);
  ++blocks_sent_;
  SendBytes(reply_.frame);
}

// The remote did not take the reply (a NAK comes only from a remote still waiting for it): a
// read or a find is answered again within the smaller size, anything else goes again as it was.
void HostSession::ReplyNak(uint64_t now_ms) {
  block_size_.Failed(reply_.data_bytes);
  CodedReply shorter;
  if (!reply_.unacked_resend && reply_.from_service && files_ &&
      files_->Shorter(block_size_.limit(), shorter) && !shorter.payload.empty()) {
    const int sends = reply_.sends;
    reply_.frame = FrameBlock(reply_.seq, uint8_t(shorter.flags & 0xC0), shorter.payload.data(),
                              shorter.payload.size());
    reply_.data_bytes = shorter.payload.size();
    reply_.sent_ms = now_ms;
    reply_.sends = sends + 1;
    ++blocks_resent_;
    SendBytes(reply_.frame);
    return;
  }
  Resend(now_ms);
}

void HostSession::FileManagerByte(uint8_t byte, uint64_t now_ms) {
  const bool was_inside = reader_.inside();
  switch (reader_.Take(byte)) {
    case RemoteBlockReader::Event::kOutside:
      if (reply_.active && byte == AckFor(reply_.seq)) {
        reply_.active = false;
        if (reply_.sends == 1) block_size_.Clean(reply_.data_bytes);
      } else if (reply_.active && byte == kNak) {
        ReplyNak(now_ms);
      }
      break;  // the repeat mark CDh and stray bytes: nothing to do
    case RemoteBlockReader::Event::kBlock:
      FileRequest(now_ms);
      break;
    case RemoteBlockReader::Event::kDamaged:
      SendBytes({kNak});
      break;
    case RemoteBlockReader::Event::kNone:
      if (!was_inside) block_start_ms_ = now_ms;
      break;
  }
}

// --- the way in ---------------------------------------------------------------------------

void HostSession::Receive(uint8_t byte, uint64_t now_ms) {
  last_heard_ms_ = now_ms;
  switch (phase_) {
    case Phase::kIdle:
      break;
    case Phase::kLogin:
      LoginByte(byte, now_ms);
      break;
    case Phase::kGreeted:
      if (byte == 0x00 && ++zeros_seen_ == 2) StartScreen(now_ms);
      break;
    case Phase::kScreen:
      ScreenByte(byte, now_ms);
      break;
    case Phase::kFileManager:
      FileManagerByte(byte, now_ms);
      break;
  }
}

void HostSession::Poll(uint64_t now_ms) {
  shell_.Reap(now_ms);  // a shell hung up at an earlier tick, in any phase
  if ((phase_ == Phase::kScreen || phase_ == Phase::kFileManager) && settings_.idle_limit_ms > 0 &&
      now_ms - last_heard_ms_ >= settings_.idle_limit_ms) {
    // Nothing is said: text outside a block would only be noise to the remote's decoder.
    hang_up_ = true;
    phase_ = Phase::kIdle;
    return;
  }
  switch (phase_) {
    case Phase::kLogin:
      PollLogin(now_ms);
      break;
    case Phase::kGreeted:
      if (now_ms >= greeting_deadline_ms_) StartScreen(now_ms);
      break;
    case Phase::kScreen:
      PollScreen(now_ms);
      break;
    case Phase::kFileManager:
      if (reader_.inside() && now_ms - block_start_ms_ >= kPartialBlockMs) reader_.Reset();
      if (reply_.active && reply_.sends < kMaxSends &&
          now_ms - std::max(reply_.sent_ms, last_heard_ms_) >= kReplySilenceMs) {
        // The same reply again, never shorter: the remote may have taken it and be silent
        // for a reason of its own (a prompt on its screen).
        block_size_.Failed(reply_.data_bytes);
        reply_.unacked_resend = true;
        Resend(now_ms);
      }
      if (!driven_ && shell_.running()) {
        bool exited = false;
        screen_.Write(shell_.Read(exited));
        if (exited) shell_exited_ = true;
      }
      break;
    default:
      break;
  }
}

}  // namespace demohost
