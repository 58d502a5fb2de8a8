// Archive fixtures: build an archive image in memory from a list of entries,
// open one from bytes, and tell which ZvError number an action raises.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diag/uError.h"
#include "rtl/Exceptions.h"
#include "rtl/Filer.h"
#include "rtl/Streams.h"
#include "streams/DirReader.h"
#include "streams/DirWriter.h"

namespace zv::test {

struct ArchiveEntry {
  std::string name;
  std::string data;
  bool compress = false;
};

inline std::string BuildArchive(const std::vector<ArchiveEntry>& entries) {
  TMemoryStream m;
  {
    TWriter w(m, 1024);
    TZvDirWriter d(w);
    for (const auto& e : entries) {
      d.CreateEntry(e.name, e.compress);
      d.GetWriter().Write(e.data.data(), static_cast<std::int32_t>(e.data.size()));
    }
    d.Finish();
    w.FlushBuffer();
  }
  return m.Bytes();
}

// An archive image opened for reading.
struct OpenedArchive {
  explicit OpenedArchive(const std::string& bytes) : stream(bytes), reader(stream, 1024), dir(reader) {}

  std::string Content(int index) {
    dir.SeekEntry(index);
    std::string s(static_cast<size_t>(dir.EntrySize()), '\0');
    dir.GetReader().Read(s.data(), static_cast<std::int32_t>(s.size()));
    dir.CloseEntry();
    return s;
  }

  TMemoryStream stream;
  TReader reader;
  TZvDirReader dir;
};

// The ZvError number F raises; 0 when it raises nothing, -1 for another
// kind of exception.
inline int ZvErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ZvError& e) {
    return e.ErrorNumber();
  } catch (...) {
    return -1;
  }
  return 0;
}

// The message of the platform or zlib error F raises; "" when none.
inline std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const ZvError&) {
    return "ZvError";
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

} // namespace zv::test
