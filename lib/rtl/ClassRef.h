// Class references: the metaclass values of the framework.
//
// A class reference names one exact C++ class and can make a new instance of
// it through a factory (the "virtual constructor"). TZvClassRef<Base, Args...>
// is a reference to some class derived from Base whose constructor takes
// Args; Of<T>() returns the one reference of class T (a function-local static,
// so it is usable at any time, before and during start-up code).
//
// Comparison is by exact class: two references are equal when they name the
// same class, never by ancestry. ZvClassName gives the class's own name
// without namespaces ("TZvBucket"), the same on every build.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>

namespace zv {

// The unqualified name of a class ("zv::TZvBucket" -> "TZvBucket").
std::string ZvClassName(const std::type_info& type);

template <class Base, class... Args>
class TZvClassRef {
public:
  using TFactory = std::unique_ptr<Base> (*)(Args...);

  TZvClassRef(const std::type_info& type, TFactory factory) : FType(&type), FFactory(factory) {}
  TZvClassRef(const TZvClassRef&) = delete;
  TZvClassRef& operator=(const TZvClassRef&) = delete;

  const std::type_info& Type() const { return *FType; }
  std::string ClassName() const { return ZvClassName(*FType); }
  // A new instance of exactly this class; the caller owns it.
  std::unique_ptr<Base> Create(Args... args) const { return FFactory(args...); }
  // True when obj's exact class is this class.
  bool IsClassOf(const Base& obj) const { return typeid(obj) == *FType; }

  friend bool operator==(const TZvClassRef& a, const TZvClassRef& b) { return *a.FType == *b.FType; }

  template <class T>
  static const TZvClassRef& Of() {
    static const TZvClassRef ref(typeid(T), [](Args... args) -> std::unique_ptr<Base> {
      return std::make_unique<T>(args...);
    });
    return ref;
  }

private:
  const std::type_info* FType;
  TFactory FFactory;
};

} // namespace zv
