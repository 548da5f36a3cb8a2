#pragma once
#include <mutex>

// Accessors of a link property: each reads or writes its one field under the
// object's PropertyLock (a recursive mutex), so any thread may set a property
// while the reader thread uses it.
#define NC_LOCKED_GETTER(Class, Type, Name, Field)            \
  Type Class::Get##Name() const {                             \
    std::lock_guard<std::recursive_mutex> lock(PropertyLock); \
    return Field;                                             \
  }

#define NC_LOCKED_SETTER(Class, Type, Name, Field)            \
  void Class::Set##Name(Type aValue) {                        \
    std::lock_guard<std::recursive_mutex> lock(PropertyLock); \
    Field = aValue;                                           \
  }
