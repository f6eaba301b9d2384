#include "driver/sql/object_factory.h"

#include <atomic>

namespace {

std::atomic<NAObjectFactory*> g_pFactory{nullptr};

}  // namespace

NAObjectFactory* NAGetObjectFactory() { return g_pFactory.load(); }

void NASetObjectFactory(NAObjectFactory* factory) { g_pFactory.store(factory); }

void NAForgetObjectFactory(NAObjectFactory* factory) {
  g_pFactory.compare_exchange_strong(factory, nullptr);
}
