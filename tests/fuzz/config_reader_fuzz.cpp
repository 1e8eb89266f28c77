// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The settings reader on any bytes; then what it read is saved and read
// again, and must come back the same, but for what the game's own reading
// rules cannot give back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config_format.h"
#include "text_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  // Read in two pieces split by the first byte, as a read loop would.
  BbsConfig loaded = DefaultConfig();
  ConfigReader reader(loaded);
  const size_t split = size == 0 ? 0 : data[0] % (size + 1);
  reader.Feed(std::string_view(file).substr(0, split));
  reader.Feed(std::string_view(file).substr(split));
  reader.Finish();
  if (!(loaded == ParseConfig(file))) std::abort();  // pieces read as a whole

  for (const std::string* text : {&loaded.SysopFirst, &loaded.SysopLast, &loaded.BbsName,
                                  &loaded.BbsType, &loaded.ComPort, &loaded.LockBaud}) {
    if (text->size() > 50) std::abort();
  }
  const std::string saved = FormatConfig(loaded);
  if (!saved.ends_with("\r\n")) std::abort();

  // Known not to come back: "DIGI " inside a value turns Digi on, and a
  // com port that is no positive number is not written, so reads as "0".
  BbsConfig expected = loaded;
  for (const std::string* text : {&loaded.SysopFirst, &loaded.SysopLast, &loaded.BbsName,
                                  &loaded.BbsType, &loaded.ComPort, &loaded.LockBaud}) {
    if (UpperStr(*text).find("DIGI ") != std::string::npos) expected.Digi = 1;
  }
  if (ComPortNumber(loaded.ComPort) <= 0) expected.ComPort.assign(1, '0');
  if (!(ParseConfig(saved) == expected)) std::abort();
  return 0;
}
