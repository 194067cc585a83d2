// Fuzz target: random bytes as the demo host's kvw-host.conf, read by demohost::ReadHostSettings
// over settings that already hold values. Accepted, every value taken must be as the reader
// promises (a password hash of the accepted form, a root made absolute and normal against the
// file's directory, values without the blanks around them); refused, the one sentence names
// the file; either way a second read gives the same answer and no file is made or changed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_machine.h"
#include "host/host_password.h"
#include "host/host_settings.h"

namespace {

constexpr size_t kMaxInputBytes = 4096;

demohost::HostSettings Preset() {
  demohost::HostSettings s;
  s.root = "/preset/root";
  s.shell = "/preset/shell";
  s.copy_only = false;
  return s;
}

bool Trimmed(const std::string& value) {
  if (value.empty()) return true;
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
  return !blank(value.front()) && !blank(value.back()) && value.find('\n') == std::string::npos;
}

bool Same(const demohost::HostSettings& a, const demohost::HostSettings& b) {
  return a.password_hash == b.password_hash && a.root == b.root && a.shell == b.shell &&
         a.copy_only == b.copy_only && a.config_path == b.config_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::WorkDirectory work("hostconf");
  if (size > kMaxInputBytes) return 0;
  work.Reset();
  work.Write("kvw-host.conf", data, size);
  const std::filesystem::path path = work.root + "/kvw-host.conf";
  const auto files_before = fuzz::Listing(work.parent);

  demohost::HostSettings settings = Preset();
  std::string error;
  const bool ok = demohost::ReadHostSettings(path, settings, error);
  fuzz::Check(settings.config_path == path.string(), "the settings say where they came from");
  if (ok) {
    fuzz::Check(error.empty(), "no sentence for a file that was taken");
    fuzz::Check(settings.password_hash.empty() || demohost::IsPasswordHash(settings.password_hash),
                "a password hash of the accepted form only");
    fuzz::Check(
        settings.root == Preset().root ||
            (settings.root.is_absolute() && settings.root == settings.root.lexically_normal()),
        "a root made absolute and normal");
    fuzz::Check(Trimmed(settings.password_hash) && Trimmed(settings.shell) &&
                    Trimmed(settings.root.string()),
                "values without the blanks around them");
  } else {
    fuzz::Check(!error.empty() && error.compare(0, path.string().size(), path.string()) == 0,
                "a refusal names the file");
    fuzz::Check(error.back() == '.', "a refusal is one sentence");
  }

  demohost::HostSettings again = Preset();
  std::string error_again;
  fuzz::Check(demohost::ReadHostSettings(path, again, error_again) == ok && error_again == error &&
                  Same(again, settings),
              "a second read gives the same answer");
  fuzz::Check(fuzz::Listing(work.parent) == files_before, "reading the settings changes no file");
  return 0;
}
