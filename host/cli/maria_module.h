// What the MariaDB verbs of qghost share: qg300maria loaded and opened as
// the host opens it, its objects reached by slot as the host reaches them,
// and the driver's error objects read and released.
#ifndef QG_HOST_CLI_MARIA_MODULE_H_
#define QG_HOST_CLI_MARIA_MODULE_H_

#include <cstdint>
#include <ostream>
#include <string>

namespace qghost {

// The places of the operations the verbs call in the module's objects'
// tables, as the host reaches them: one set per kind of object.
enum ManagerSlot : int {
  kManagerRelease = 6,
  kManagerDisconnect = 9,
  kManagerBeginTransaction = 16,
  kManagerCommitTransaction = 17,
  kManagerOpenTable = 36,
  kManagerOpenConnection = 41,
};
enum DispatcherSlot : int {
  kDispatcherRelease = 6,
  kDispatcherAdd = 17,
  kDispatcherDelete = 20,
  kDispatcherModify = 21,
  kDispatcherSeekSameName = 22,
  kDispatcherRead = 25,
  kDispatcherAtEnd = 31,
  kDispatcherItemValue = 47,
  kDispatcherWriteItem = 48,
  kDispatcherClose = 79,
};
enum DriverErrorSlot : int { kErrorRelease = 5, kErrorMessage = 6, kErrorObject = 11 };

// Operation n of an object of the module, as the host calls it.
template <typename F>
F Slot(void* object, int n) {
  return reinterpret_cast<F>((*static_cast<void***>(object))[n]);
}

// The driver error's reason on one line (or a note that there is none),
// its whole dump kept for --verbose, the error object released and the
// slot emptied.
std::string TakeDriverError(void** error);
// The error object released, its text dropped.
void DropDriverError(void** error);

// qg300vm.so and qg300maria.so loaded from a folder, the driver initialised
// with the host's value services and opened; closed and terminated when
// this object goes. bIsOpen() false after a failure written to `err`.
class MariaModule {
 public:
  MariaModule(const std::string& lib_dir, std::ostream& err);
  ~MariaModule();
  MariaModule(const MariaModule&) = delete;
  MariaModule& operator=(const MariaModule&) = delete;

  bool bIsOpen() const { return m_bOpen; }
  // A new driver manager (released through kManagerRelease), or null.
  void* NewManager();

 private:
  bool m_bOpen = false;
  intptr_t (*m_pfnExecution)(int32_t, intptr_t) = nullptr;
  int32_t (*m_pfnTerm)() = nullptr;
  void* (*m_pfnQuery)() = nullptr;
};

}  // namespace qghost

#endif  // QG_HOST_CLI_MARIA_MODULE_H_
