// TObject: the root of the framework's class objects that lists own and
// release through a base pointer (TObjectList, rtl/Lists.h).
#pragma once

namespace zv {

class TObject {
public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
};

} // namespace zv
