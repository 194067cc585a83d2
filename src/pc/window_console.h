// The console in a window of its own, through SDL2: the PC's screen pixel for pixel
// (window_raster.h), its keys as the keyboard sends them (make and break, modifiers alone,
// typematic repeat), and the speaker as a square wave. Chosen with --window; the terminal
// console stays the default.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/pc_font.h"
#include "pc/window_raster.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace pc {

// The set 1 codes of the key with USB usage `usage` (the numbering SDL's scancodes follow)
// going down (`pressed`) or up, appended to `codes`; false, appending nothing, for a key the
// PC keyboard does not have. Pure.
bool AppendUsbKeyCodes(int usage, bool pressed, std::vector<uint8_t>& codes);

// The PC keyboard's typematic repeat: the last key pressed, while it is held, sends its make
// code again after 500 ms and then 10.9 times a second. Pure.
struct Typematic {
  int usage = -1;         // the key held, or -1
  uint64_t next_clocks = 0;  // when it repeats next
};
constexpr uint64_t kTypematicDelayClocks = kPitHz / 2;
constexpr uint64_t kTypematicPeriodClocks = kPitHz * 10 / 109;
void TypematicPressed(Typematic& t, int usage, uint64_t now_clocks);
void TypematicReleased(Typematic& t, int usage);
// Appends the repeats due by `now_clocks`.
void TypematicDue(Typematic& t, uint64_t now_clocks, std::vector<uint8_t>& codes);

class WindowConsole final : public Console {
 public:
  WindowConsole();
  ~WindowConsole() override;
  WindowConsole(const WindowConsole&) = delete;
  WindowConsole& operator=(const WindowConsole&) = delete;

  // Opens the window (and the audio device, when there is one: the speaker is silent
  // without). Fails with one sentence when there is no display or no font.
  bool Open(Machine& m, std::string& error) override;
  void Close(Machine& m) override;
  // Takes the window's events (keys, closing, resizing), repeats a held key, keeps the speaker
  // fed, and draws the screen when it or a blinking part changed.
  void Show(Machine& m) override;
  // The display connection's descriptor (X11), so that a key wakes the machine's wait; -1
  // where there is none to watch (the machine then looks at every tick).
  int InputDescriptor() const override { return input_fd_; }
  void ReadInput(Machine& m) override;
  void SpeakerOn(Machine& m, uint32_t frequency_hz) override;
  void SpeakerOff(Machine& m, uint32_t duration_us) override;
  // The window is hidden while a child program has the terminal.
  void Suspend(Machine& m) override;
  void Resume(Machine& m) override;
  // The audio device's sample rate; 0 when there is no audio device (the speaker is silent).
  int AudioRate() const { return audio_device_ != 0 ? audio_rate_ : 0; }
  // After an Open without an audio device: one sentence saying so; empty otherwise.
  const std::string& AudioNote() const { return audio_note_; }

 private:
  void TakeEvents(Machine& m);
  void FeedSpeaker();
  void ToneSamples();  // fills samples_ with the square wave, going on from tone_phase_

  bool open_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int input_fd_ = -1;
  std::unique_ptr<PcFont> font_;
  std::unique_ptr<WindowPixels> pixels_;
  std::unique_ptr<WindowPixels> shown_;
  bool shown_valid_ = false;
  std::chrono::steady_clock::time_point last_present_{};  // when the window was last drawn
  std::vector<uint8_t> frame_key_, shown_key_;  // what the last raster was drawn from
  Typematic typematic_;
  std::vector<uint8_t> codes_;

  uint32_t audio_device_ = 0;  // 0: no audio
  std::string audio_note_;
  int audio_rate_ = 0;
  uint32_t tone_hz_ = 0;       // the speaker's tone while it is on, 0 when off
  double tone_phase_ = 0;      // where the square wave is, in periods
  uint64_t tone_started_clocks_ = 0;
  std::vector<int16_t> samples_;
};

}  // namespace pc
