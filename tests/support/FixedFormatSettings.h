// Test helper: Czech-style format settings (decimal comma, "d.M.yyyy",
// "H:mm:ss") for the life of the object, the previous ones restored after.
#pragma once

#include "rtl/FormatSettings.h"

namespace zv {

class FixedFormatSettings {
public:
  FixedFormatSettings() : FSaved(FormatSettings()) {
    TFormatSettings& fs = FormatSettings();
    fs.DecimalSeparator = ',';
    fs.DateSeparator = '.';
    fs.TimeSeparator = ':';
    fs.ShortDateFormat = "d/M/yyyy";
    fs.LongTimeFormat = "H:mm:ss";
  }
  ~FixedFormatSettings() { FormatSettings() = FSaved; }
  FixedFormatSettings(const FixedFormatSettings&) = delete;
  FixedFormatSettings& operator=(const FixedFormatSettings&) = delete;

private:
  TFormatSettings FSaved;
};

} // namespace zv
