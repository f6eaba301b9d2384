// The texts a connection or statement trace writes before each value:
// every label's message number and French fallback text, and a set of
// texts looked up once in the message catalogue.
#ifndef QG_DRIVER_CORE_TRACE_LABELS_H_
#define QG_DRIVER_CORE_TRACE_LABELS_H_

#include <cstdint>

#include "support/ctstring.h"

namespace qg {
struct CatalogueTable;
}

// The texts a connection or statement trace writes.
enum NATraceLabel : int {
  kLabelStatementText,
  kLabelParameterCount,
  kLabelParameter,
  kLabelLanguageType,
  kLabelProviderType,
  kLabelValue,
  kLabelConversionFailure,
  kLabelParameterBinding,
  kLabelDataSource,
  kLabelNativeLibrary,
  kLabelProvider,
  kLabelUser,
  kLabelDatabase,
  kLabelConnectionTimeout,
  kLabelCommandTimeout,
  kLabelLockTimeout,
  kLabelCursorPosition,
  kLabelUnicode,
  kLabelLockTag,
  kLabelLanguageCodePage,
  kLabelConnectionCodePage,
  kTraceLabelCount
};
// The message number of a label and its French fallback text.
uint32_t NATraceLabelMessage(NATraceLabel label);
const char16_t* NADefaultTraceLabel(NATraceLabel label);

// One set of label texts. Loaded before its owner hands it out: readers
// take no lock.
class NATraceLabels {
 public:
  // Loads the labels once (while the first is empty) through the message
  // lookup; a label whose message is not found takes its French text.
  void Load(const qg::CatalogueTable* catalogue = nullptr);
  // The loaded text, else the French fallback; never null.
  const char16_t* pszGet(NATraceLabel label) const;

 private:
  CTString m_astrLabels[kTraceLabelCount];
};

#endif  // QG_DRIVER_CORE_TRACE_LABELS_H_
