// An entry's carrier name, from the carriers of the settings.
#include "directory/entry_text.h"

#include <cstring>

#include "core/config.h"
#include "core/program.h"

namespace directory {

void CarrierName(core::Program& p, uint8_t carrier, char (&text)[kCarrierNameChars + 1]) {
  std::memset(text, 0, sizeof text);
  if (carrier == 0) {
    std::memcpy(text, "NONE", kCarrierNameChars);
  } else if (carrier <= 3) {
    const char* name = core::ConfigText(
        p, core::config_field::kCarrierName + (carrier - 1) * core::config_field::kCarrierBytes);
    std::memcpy(text, name, size_t(FieldLength(name, kCarrierNameChars)));
  }
}

}  // namespace directory
