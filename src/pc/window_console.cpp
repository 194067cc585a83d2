// The window console through SDL2. Every SDL call of the machine is here. It runs on the
// machine's one thread: events are taken when the machine shows the screen or sees the display
// connection readable, and the speaker's samples are queued from here too (no callback thread).
#include "pc/window_console.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pc/machine.h"

namespace pc {
namespace {

constexpr uint8_t kBreak = 0x80, kPrefix = 0xE0;
constexpr int kAudioRate = 44100;
constexpr int16_t kToneLevel = 6000;
constexpr uint32_t kQueuedAudioMs = 60;  // how far ahead of the sound the queue is kept
constexpr uint8_t kF10Make = 0x44;
constexpr std::chrono::steady_clock::duration kFramePeriod = std::chrono::microseconds(16667);
// What the raster reads: the BIOS's video bytes (mode to palette, 0040:0049-0066) and both
// adapters' memory.
constexpr uint16_t kBdaFirstVideo = 0x49;
constexpr uint32_t kBdaVideoBytes = 0x67 - 0x49;
constexpr uint32_t kMonoVideoBytes = 0x1000;
constexpr uint32_t kColourVideoBytes = 0x4000;

struct UsbKey {
  uint8_t make;
  bool grey;
};

// USB usages 4 (A) to 100 (the key left of Z on ISO boards): their set 1 make codes.
constexpr UsbKey kUsbKeys[] = {
    {0x1E, false}, {0x30, false}, {0x2E, false}, {0x20, false}, {0x12, false}, {0x21, false},  // a-f
    {0x22, false}, {0x23, false}, {0x17, false}, {0x24, false}, {0x25, false}, {0x26, false},  // g-l
    {0x32, false}, {0x31, false}, {0x18, false}, {0x19, false}, {0x10, false}, {0x13, false},  // m-r
    {0x1F, false}, {0x14, false}, {0x16, false}, {0x2F, false}, {0x11, false}, {0x2D, false},  // s-x
    {0x15, false}, {0x2C, false},                                                              // y z
    {0x02, false}, {0x03, false}, {0x04, false}, {0x05, false}, {0x06, false}, {0x07, false},  // 1-6
    {0x08, false}, {0x09, false}, {0x0A, false}, {0x0B, false},                                // 7-0
    {0x1C, false}, {0x01, false}, {0x0E, false}, {0x0F, false}, {0x39, false},  // Enter Esc BS Tab Space
    {0x0C, false}, {0x0D, false}, {0x1A, false}, {0x1B, false}, {0x2B, false},  // - = [ ] backslash
    {0x2B, false}, {0x27, false}, {0x28, false}, {0x29, false}, {0x33, false},  // (ISO #) ; ' ` ,
    {0x34, false}, {0x35, false}, {0x3A, false},                                // . / Caps Lock
    {0x3B, false}, {0x3C, false}, {0x3D, false}, {0x3E, false}, {0x3F, false}, {0x40, false},  // F1-F6
    {0x41, false}, {0x42, false}, {0x43, false}, {0x44, false}, {0x57, false}, {0x58, false},  // F7-F12
    {0x37, true},  {0x46, false}, {0x00, false},  // Print Screen, Scroll Lock, Pause (below)
    {0x52, true},  {0x47, true},  {0x49, true},  {0x53, true},  {0x4F, true},  {0x51, true},  // Ins Home PgUp Del End PgDn
    {0x4D, true},  {0x4B, true},  {0x50, true},  {0x48, true},                 // Right Left Down Up
    {0x45, false}, {0x35, true},  {0x37, false}, {0x4A, false}, {0x4E, false},  // Num / * - +
    {0x1C, true},  {0x4F, false}, {0x50, false}, {0x51, false}, {0x4B, false},  // keypad Enter 1-4
    {0x4C, false}, {0x4D, false}, {0x47, false}, {0x48, false}, {0x49, false},  // keypad 5-9
    {0x52, false}, {0x53, false}, {0x56, false},                 // keypad 0 . and the ISO key
};
constexpr int kFirstUsbKey = 4;
static_assert(std::size(kUsbKeys) == 100 - kFirstUsbKey + 1, "one row for each usage 4-100");
constexpr int kPrintScreenUsage = 70, kPauseUsage = 72;

// USB usages 224-231: Left Ctrl, Left Shift, Left Alt, Left GUI, Right Ctrl, Right Shift,
// Right Alt, Right GUI. The GUI keys are not on a PC keyboard.
constexpr UsbKey kUsbModifiers[] = {
    {0x1D, false}, {0x2A, false}, {0x38, false}, {0x00, false},
    {0x1D, true},  {0x36, false}, {0x38, true},  {0x00, false},
};
constexpr int kFirstUsbModifier = 224;

}  // namespace

bool AppendUsbKeyCodes(int usage, bool pressed, std::vector<uint8_t>& codes) {
  if (usage == kPauseUsage) {  // sends its whole sequence at the press, nothing at the release
    if (pressed) codes.insert(codes.end(), {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
    return true;
  }
  if (usage == kPrintScreenUsage) {
    if (pressed) {
      codes.insert(codes.end(), {kPrefix, 0x2A, kPrefix, 0x37});
    } else {
      codes.insert(codes.end(), {kPrefix, 0xB7, kPrefix, 0xAA});
    }
    return true;
  }
  UsbKey key{0, false};
  if (usage >= kFirstUsbKey && usage < kFirstUsbKey + int(std::size(kUsbKeys))) {
    key = kUsbKeys[usage - kFirstUsbKey];
  } else if (usage >= kFirstUsbModifier &&
             usage < kFirstUsbModifier + int(std::size(kUsbModifiers))) {
    key = kUsbModifiers[usage - kFirstUsbModifier];
  }
  if (key.make == 0) return false;
  if (key.grey) codes.push_back(kPrefix);
  codes.push_back(pressed ? key.make : uint8_t(key.make | kBreak));
  return true;
}

void TypematicPressed(Typematic& t, int usage, uint64_t now_clocks) {
  // Pause does not repeat; the modifiers repeat on a PC too, harmlessly.
  if (usage == kPauseUsage) return;
  t.usage = usage;
  t.next_clocks = now_clocks + kTypematicDelayClocks;
}

void TypematicReleased(Typematic& t, int usage) {
  if (t.usage == usage) t.usage = -1;
}

void TypematicDue(Typematic& t, uint64_t now_clocks, std::vector<uint8_t>& codes) {
  // At most a few at once: a machine that stalled does not get a burst of them.
  for (int i = 0; i < 4 && t.usage >= 0 && now_clocks >= t.next_clocks; ++i) {
    (void)AppendUsbKeyCodes(t.usage, true, codes);
    t.next_clocks += kTypematicPeriodClocks;
  }
  if (t.usage >= 0 && now_clocks >= t.next_clocks) t.next_clocks = now_clocks + kTypematicPeriodClocks;
}

WindowConsole::WindowConsole()
    : font_(std::make_unique<PcFont>()),
      pixels_(std::make_unique<WindowPixels>()),
      shown_(std::make_unique<WindowPixels>()) {}

WindowConsole::~WindowConsole() {
  if (!open_) return;
  if (audio_device_ != 0) SDL_CloseAudioDevice(audio_device_);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool WindowConsole::Open(Machine&, std::string& error) {
  if (open_) return true;
  if (!LoadPcFont(*font_, error)) return false;
  // Without a display SDL would fall back on its offscreen driver, a window nobody sees: the
  // drivers are named here unless the user named one.
  const char* user_driver = std::getenv("SDL_VIDEODRIVER");
  if (user_driver == nullptr || user_driver[0] == '\0') {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool have_x11 = x11 != nullptr && x11[0] != '\0';
    const bool have_wayland = wayland != nullptr && wayland[0] != '\0';
    if (!have_x11 && !have_wayland) {
      error = "the window cannot be opened (there is no display: neither DISPLAY nor "
              "WAYLAND_DISPLAY is set).";
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER,
                have_x11 && have_wayland ? "x11,wayland" : have_x11 ? "x11" : "wayland");
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("the window cannot be opened (") + SDL_GetError() + ").";
    return false;
  }
  open_ = true;
  SDL_DisplayMode display{};
  int scale = 1;
  if (SDL_GetDesktopDisplayMode(0, &display) == 0) {
    while ((scale + 1) * kWindowWidth <= display.w * 3 / 4 &&
           (scale + 1) * kWindowHeight <= display.h * 3 / 4) {
      ++scale;
    }
  }
  window_ = SDL_CreateWindow("KVW Remote", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                             kWindowWidth * scale, kWindowHeight * scale, SDL_WINDOW_RESIZABLE);
  if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ != nullptr) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 kWindowWidth, kWindowHeight);
  }
  if (texture_ == nullptr) {
    error = std::string("the window cannot be opened (") + SDL_GetError() + ").";
    return false;  // the destructor takes back what was made
  }
  // Whole factors only, the aspect kept: a larger window shows bars around the screen.
  SDL_RenderSetLogicalSize(renderer_, kWindowWidth, kWindowHeight);
  SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
  if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    input_fd_ = ConnectionNumber(info.info.x11.display);
  }
#endif
  // The speaker: silent when there is no audio device.
  audio_note_.clear();
  // The sound libraries print their own complaints on standard error, which is the user's
  // terminal; the one sentence of audio_note_ says what matters.
  std::fflush(stderr);
  const int saved_stderr = dup(STDERR_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_stderr >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
  if (null_fd >= 0) close(null_fd);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{}, have{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    audio_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio_device_ != 0) {
      audio_rate_ = have.freq;
      SDL_PauseAudioDevice(audio_device_, 0);
    }
  }
  if (saved_stderr >= 0) {
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
  }
  if (audio_device_ == 0) {
    audio_note_ = std::string("no audio device can be opened (") + SDL_GetError() +
                  "), so the speaker is silent.";
  }
  shown_valid_ = false;
  return true;
}

void WindowConsole::Close(Machine&) {
  if (!open_) return;
  if (audio_device_ != 0) SDL_CloseAudioDevice(audio_device_);
  audio_device_ = 0;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  input_fd_ = -1;
  SDL_Quit();
  open_ = false;
}

void WindowConsole::TakeEvents(Machine& m) {
  const uint64_t now_clocks = NowClocks(m.clock);
  SDL_Event event;
  codes_.clear();
  while (SDL_PollEvent(&event) == 1) {
    switch (event.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const bool pressed = event.type == SDL_KEYDOWN;
        const int usage = int(event.key.keysym.scancode);
        if (pressed && event.key.repeat != 0) break;  // the PC keyboard repeats by itself
        if (!AppendUsbKeyCodes(usage, pressed, codes_)) break;
        if (pressed) {
          TypematicPressed(typematic_, usage, now_clocks);
        } else {
          TypematicReleased(typematic_, usage);
        }
        break;
      }
      case SDL_QUIT:  // closing the window is F10, the program's exit with its question
        codes_.push_back(kF10Make);
        codes_.push_back(uint8_t(kF10Make | kBreak));
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          typematic_.usage = -1;  // its release will not come to us
        }
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          shown_valid_ = false;
        }
        break;
      default:
        break;
    }
  }
  TypematicDue(typematic_, now_clocks, codes_);
  m.keyboard.pending.insert(m.keyboard.pending.end(), codes_.begin(), codes_.end());
}

void WindowConsole::ReadInput(Machine& m) {
  if (open_) TakeEvents(m);
}

void WindowConsole::ToneSamples() {
  const double step = double(tone_hz_) / audio_rate_;
  for (int16_t& sample : samples_) {
    sample = tone_phase_ < 0.5 ? kToneLevel : int16_t(-kToneLevel);
    tone_phase_ += step;
    tone_phase_ -= std::floor(tone_phase_);
  }
}

void WindowConsole::FeedSpeaker() {
  if (audio_device_ == 0 || tone_hz_ == 0 || audio_rate_ <= 0) return;
  const uint32_t queued_bytes = SDL_GetQueuedAudioSize(audio_device_);
  const uint32_t want_bytes = uint32_t(audio_rate_) * kQueuedAudioMs / 1000 * sizeof(int16_t);
  if (queued_bytes >= want_bytes) return;
  samples_.resize((want_bytes - queued_bytes) / sizeof(int16_t));
  ToneSamples();
  SDL_QueueAudio(audio_device_, samples_.data(), uint32_t(samples_.size() * sizeof(int16_t)));
}

void WindowConsole::Show(Machine& m) {
  if (!open_) return;
  TakeEvents(m);
  FeedSpeaker();
  // A monitor shows 60 frames a second: a screen that changes faster is drawn at that pace,
  // and what changed since is drawn at the first look after the frame's time (the machine
  // looks at every wait, and waits at least once a tick).
  const auto now = std::chrono::steady_clock::now();
  if (shown_valid_ && now - last_present_ < kFramePeriod) return;
  const BlinkPhase blink = BlinkPhaseAt(NowClocks(m.clock));
  // What the picture is made of: when none of it changed, neither did the picture, and the
  // raster is not drawn at all (the machine shows the screen at every wait).
  const uint8_t* bda = MemoryAt(m, kBiosDataSegment, kBdaFirstVideo, kBdaVideoBytes);
  const uint8_t* mono = MemoryAt(m, kMonoVideoSegment, 0, kMonoVideoBytes);
  const uint8_t* colour = MemoryAt(m, kColourVideoSegment, 0, kColourVideoBytes);
  frame_key_.clear();
  frame_key_.push_back(uint8_t(blink.cursor_lit | blink.characters_lit << 1));
  frame_key_.insert(frame_key_.end(), bda, bda + kBdaVideoBytes);
  frame_key_.insert(frame_key_.end(), mono, mono + kMonoVideoBytes);
  frame_key_.insert(frame_key_.end(), colour, colour + kColourVideoBytes);
  if (shown_valid_ && frame_key_ == shown_key_) return;
  shown_key_.swap(frame_key_);
  DrawWindowScreen(m, *font_, blink, *pixels_);
  if (shown_valid_ && *pixels_ == *shown_) return;
  SDL_UpdateTexture(texture_, nullptr, pixels_->data(), kWindowWidth * int(sizeof(uint32_t)));
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  last_present_ = now;
  *shown_ = *pixels_;
  shown_valid_ = true;
}

void WindowConsole::SpeakerOn(Machine& m, uint32_t frequency_hz) {
  // Tones above hearing (or a divisor of 0) are silence, as on the PC's speaker.
  tone_hz_ = frequency_hz >= 20 && frequency_hz <= 20000 ? frequency_hz : 0;
  tone_phase_ = 0;
  tone_started_clocks_ = NowClocks(m.clock);
  if (audio_device_ != 0) SDL_ClearQueuedAudio(audio_device_);
  FeedSpeaker();
}

void WindowConsole::SpeakerOff(Machine& m, uint32_t duration_us) {
  if (audio_device_ == 0 || tone_hz_ == 0) {
    tone_hz_ = 0;
    return;
  }
  // The tone lasts as long as it was on: what is queued beyond that goes, and a tone switched
  // off at once with its length given (the BIOS beep) is queued whole.
  const uint64_t played_us = MicrosecondsFromClocks(NowClocks(m.clock) - tone_started_clocks_);
  const uint64_t left_us = duration_us > played_us ? duration_us - played_us : 0;
  SDL_ClearQueuedAudio(audio_device_);
  samples_.resize(size_t(uint64_t(audio_rate_) * left_us / 1000000));
  ToneSamples();
  if (!samples_.empty()) {
    SDL_QueueAudio(audio_device_, samples_.data(), uint32_t(samples_.size() * sizeof(int16_t)));
  }
  tone_hz_ = 0;
}

void WindowConsole::Suspend(Machine&) {
  if (open_ && window_ != nullptr) SDL_HideWindow(window_);
}

void WindowConsole::Resume(Machine&) {
  if (!open_ || window_ == nullptr) return;
  SDL_ShowWindow(window_);
  shown_valid_ = false;
}

}  // namespace pc
