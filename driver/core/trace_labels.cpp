#include "driver/core/trace_labels.h"

#include "errors/catalogue.h"

namespace {

struct LabelEntry {
  uint32_t nMessage;
  const char16_t* pszFallback;
};

const LabelEntry kLabels[kTraceLabelCount] = {
    {25676, u"Texte de la requête :"},
    {25679, u"Nombre de paramètres :"},
    {25678, u"Paramètre :"},
    {25675, u"Type Velisc"},
    {25680, u"Type ADO"},
    {25670, u"Valeur"},
    {25674, u"Echec de la conversion de la valeur en texte."},
    {25810, u"Informations de bind des paramètres :"},
    {25846, u"DataSource : "},
    {25869, u"Native Library : "},
    {25849, u"Provider : "},
    {25847, u"Utilisateur : "},
    {25848, u"Database : "},
    {25834, u"Connexion Timeout : "},
    {25835, u"Command Timeout : "},
    {25836, u"Lock Timeout : "},
    {25837, u"Cursor Position : "},
    {25838, u"Unicode actived : "},
    {25839, u"Lock Tag : "},
    {25844, u"ZQ Page Code : "},
    {25845, u"Connexion Page Code: "},
};

}  // namespace

uint32_t NATraceLabelMessage(NATraceLabel label) { return kLabels[label].nMessage; }
const char16_t* NADefaultTraceLabel(NATraceLabel label) { return kLabels[label].pszFallback; }

void NATraceLabels::Load(const qg::CatalogueTable* catalogue) {
  if (!m_astrLabels[0].bEstVide()) return;
  for (int i = 0; i < kTraceLabelCount; ++i) {
    CTString text;
    bool found = catalogue != nullptr
                     ? bChargeMessageLangue(kLabels[i].nMessage, text, {0, 0},
                                                          catalogue)
                     : bChargeMessage(kLabels[i].nMessage, text, {0, 0});
    m_astrLabels[i] = (found && !text.bEstVide()) ? text : CTString(kLabels[i].pszFallback);
  }
}

const char16_t* NATraceLabels::pszGet(NATraceLabel label) const {
  return m_astrLabels[label].bEstVide() ? kLabels[label].pszFallback
                                        : m_astrLabels[label].pszGet();
}
