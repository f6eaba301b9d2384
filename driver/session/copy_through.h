// Helpers for copying a session's counted members within a copy context
// (session_copy.cpp and the session's concern objects). Header-only; used
// only by the session floor.
#ifndef QG_DRIVER_SESSION_COPY_THROUGH_H_
#define QG_DRIVER_SESSION_COPY_THROUGH_H_

#include "driver/core/host_interfaces.h"
#include "driver/core/refcounted.h"

// The copy of a counted member within a copy context, with one reference
// for the caller: the context's copy when it has one, else a clone made by
// the member's own operation (which gives its reference).
template <class T, class Clone>
T* NACopyThrough(T* source, INACopyContext* context, Clone clone) {
  if (source == nullptr) return nullptr;
  if (context != nullptr) {
    void* known = context->pFindCopy(source);
    if (known != nullptr) return NAAddRef(static_cast<T*>(known));
  }
  T* copy = clone(source);
  // Later copies (of objects that refer to this one) find it.
  if (copy != nullptr && context != nullptr && context->pFindCopy(source) == nullptr) {
    context->bRegisterCopy(source, copy);
  }
  return copy;
}

// Stores a value whose reference the field takes over.
template <class T>
void NAAdopt(T*& field, T* value) {
  T* old = field;
  field = value;
  if (old != nullptr) ReleaseBoth(old);
}

#endif  // QG_DRIVER_SESSION_COPY_THROUGH_H_
