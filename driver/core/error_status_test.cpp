#include "driver/core/error_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "driver/core/copy_context.h"

namespace {

std::u16string S(const char16_t* text) { return text != nullptr ? text : u"<null>"; }

class CountingReporter : public INAErrorReporter {
 public:
  void TraceInto(CXError* error) override {
    ++calls;
    error->AddDebugMessage(u"traced");
  }
  int calls = 0;
};

TEST(ErrorStatus, FreshObjectIsEmpty) {
  CNAError error;
  EXPECT_EQ(-1, error.nGetCode());
  EXPECT_EQ(0u, error.nGetErrorIdentifier());
  EXPECT_EQ(XERR_NONE, error.nGetLevel());
  EXPECT_EQ(nullptr, error.pszGetLogicalTableName());
  EXPECT_EQ(nullptr, error.pszGetItemName());
  EXPECT_EQ(1, error.nGetVersion());
  EXPECT_EQ(1, error.nGetSubVersion());
  EXPECT_EQ(-1, error.vnReserved2());
  EXPECT_EQ(-1, error.vnReserved3());
}

TEST(ErrorStatus, SecondSetErrorBecomesSubErrorAndOnlyFirstIsReported) {
  CountingReporter reporter;
  CNAError error;
  _CXErrorModule76 first, second;
  first.SetUserError(gstErrorDefModule76, 14, u"A");
  second.SetUserError(gstErrorDefModule76, 8);
  error.SetError(7, first, &reporter);
  error.SetError(9, second, &reporter);
  EXPECT_EQ(7, error.nGetCode());
  EXPECT_EQ(14u, error.nGetErrorIdentifier());
  ASSERT_EQ(1, error.pclGetXError()->nGetNbSubError());
  EXPECT_EQ(8u, error.pclGetXError()->pclGetSubError(0)->nGetIdentifier());
  EXPECT_EQ(1, reporter.calls);
  // The most recent error is the sub-error.
  EXPECT_EQ(8u, error.nGetLastIdentifier());
}

TEST(ErrorStatus, SetErrorMessagePushesThePreviousErrorDown) {
  CountingReporter reporter;
  CNAError error;
  error.SetErrorMessage(3, 6, 7, &reporter, 14, u"cnx");
  EXPECT_EQ(1, reporter.calls);
  EXPECT_NE(std::u16string::npos,
            S(error.pclGetXError()->pszGetDebugMessage())
                .find(u"IEQGMARIA=6.7\r\nModule=<QGMARIA>\r\nVersion=<30.0.67.0>"));
  error.SetErrorMessage(5, 1, 2, &reporter, 8);
  EXPECT_EQ(5, error.nGetCode());
  EXPECT_EQ(8u, error.nGetErrorIdentifier());
  ASSERT_EQ(1, error.pclGetXError()->nGetNbSubError());
  EXPECT_EQ(14u, error.pclGetXError()->pclGetSubError(0)->nGetIdentifier());
  EXPECT_EQ(1, reporter.calls);  // the connection hears of the first one only
}

TEST(ErrorStatus, SilentObjectRecordsButAddsNoInternalTextNorReport) {
  CountingReporter reporter;
  CNAError error;
  error.SetSilent(true);
  error.SetErrorMessage(2, 6, 7, &reporter, 14, u"x");
  error.SetErrorMessage(4, 6, 8, &reporter, 8);
  EXPECT_EQ(4, error.nGetCode());
  EXPECT_EQ(0, reporter.calls);
  EXPECT_EQ(std::u16string::npos, S(error.pszGetMessage()).find(u"IEQGMARIA"));
  EXPECT_EQ(1, error.pclGetXError()->nGetNbSubError());
  error.Reset();
  EXPECT_TRUE(error.bIsSilent());
  EXPECT_EQ(-1, error.nGetCode());
}

TEST(ErrorStatus, AssignmentMovesTheErrorAndKeepsTheSourceCode) {
  CNAError source, target;
  source.SetErrorMessage(11, 3, 1, nullptr, 14, u"t");
  target = source;
  EXPECT_EQ(11, target.nGetCode());
  EXPECT_EQ(14u, target.nGetErrorIdentifier());
  EXPECT_EQ(XERR_NONE, source.nGetLevel());
  EXPECT_EQ(11, source.nGetCode());
}

TEST(ErrorStatus, DumpCarriesTableItemAndBaseCode) {
  CNAError error;
  error.SetErrorMessage(0, 6, 7, nullptr, 14, u"cnx");
  error.AddTableAndItem(u"CLIENT", u"NOM");
  error.AddTableAndItem(u"", nullptr);  // empty names add nothing
  error.SetBaseCode(1062);
  error.AddMessageText(u"second line");
  error.AddDebugTextFirst(u"first line");
  EXPECT_EQ(u"CLIENT", S(error.pszGetLogicalTableName()));
  EXPECT_EQ(u"NOM", S(error.pszGetItemName()));
  EXPECT_EQ(1062, error.nGetBaseCode());
  std::u16string debug = S(error.pclGetXError()->pszGetDebugMessage());
  EXPECT_EQ(0u, debug.find(u"first line\r\n"));
  EXPECT_NE(std::u16string::npos, debug.find(u"second line"));
  std::u16string dump = S(error.pszGetMessage());
  EXPECT_NE(std::u16string::npos, dump.find(u"CLIENT"));
  EXPECT_NE(std::u16string::npos, dump.find(u"IEQGMARIA=6.7"));
}

TEST(ErrorStatus, ReleaseAtOneDeletesAndHandingOutReplacesTheSlot) {
  CNAError* old_error = new CNAError();
  old_error->AddRef();
  INAError* slot = old_error;
  CNAError local;
  local.SetErrorMessage(0, 5, 4, nullptr, 14, u"c");
  NAHandErrorToHost(&slot, &local, new CNAError());
  ASSERT_NE(nullptr, slot);
  EXPECT_NE(static_cast<INAError*>(old_error), slot);  // the old one was released (ASan checks)
  EXPECT_EQ(14u, slot->nGetErrorIdentifier());
  EXPECT_EQ(1, static_cast<CNAError*>(slot)->nGetReferences());
  EXPECT_EQ(XERR_NONE, local.nGetLevel());
  slot->Release();
}

class ThrowingContext : public CNACopyContext {
 public:
  bool bRegisterCopy(const void*, void*) override { throw std::runtime_error("full"); }
  void ForgetCopy(const void* source) override {
    forgotten = source;
    CNACopyContext::ForgetCopy(source);
  }
  const void* forgotten = nullptr;
};

TEST(ErrorStatus, CloneRegistersAndAThrowingCopyLeavesNothing) {
  CNAError error;
  error.SetErrorMessage(3, 1, 1, nullptr, 9, u"a", u"b");
  CNACopyContext context;
  INAError* clone = error.pclClone(&context, 0, 0);
  EXPECT_EQ(clone, context.pFindCopy(&error));
  EXPECT_EQ(3, clone->nGetCode());
  EXPECT_EQ(9u, clone->nGetErrorIdentifier());
  clone->DeletingDestructor(1);

  ThrowingContext throwing;
  EXPECT_THROW(error.pclClone(&throwing, 0, 0), std::runtime_error);
  EXPECT_EQ(&error, throwing.forgotten);
  EXPECT_EQ(0u, throwing.nGetCount());
}

TEST(ErrorStatus, UnknownIdentifierLeavesLevel3AndKeepsTheCode) {
  CNAError error;
  error.SetErrorMessage(42, 1, 1, nullptr, 999999);
  EXPECT_EQ(42, error.nGetCode());
  EXPECT_EQ(XERR_ERROR, error.nGetLevel());
}

}  // namespace

#include "host/core/global_factory.h"
#include "support/frame/module_services.h"

namespace {

TEST(ErrorStatus, ErrorsComposedByTheHostCarryNamesAndSite) {
  qghost::GlobalFactory factory;
  factory.SetErrorFiller([](const qghost::FillErrorCall& call) {
    call.error->AddUserMessageText(call.message == 7 ? u"host seven" : u"host other");
  });
  qg::IGlobalFactory* saved = qg::Services().piValueObjects;
  qg::Services().piValueObjects = &factory;
  CountingReporter reporter;
  CNAError error;
  error.SetErrorWithNames(7, 1, 2, 3, 4, &reporter, u"CLIENT", u"NOM");
  error.SetErrorWithNames(8, 1, 2, 3, 5, &reporter, u"T2", nullptr);
  qg::Services().piValueObjects = saved;
  EXPECT_EQ(0, error.nGetCode());
  EXPECT_EQ(1, reporter.calls);
  EXPECT_NE(std::u16string::npos, S(error.pclGetXError()->pszGetUserMessage()).find(u"host seven"));
  EXPECT_EQ(u"CLIENT", S(error.pszGetLogicalTableName()));
  EXPECT_EQ(u"NOM", S(error.pszGetItemName()));
  ASSERT_EQ(1, error.pclGetXError()->nGetNbSubError());
  CXError* sub = error.pclGetXError()->pclGetSubError(0);
  EXPECT_EQ(u"T2", S(sub->pszGetInfoText(EIT_LOGICALTABLENAME)));
  EXPECT_NE(std::u16string::npos, S(sub->pszGetDebugMessage()).find(u"IEQGMARIA=3.5\r\n"));
}

// An object reused call after call is wiped only when it is not as made:
// every way of recording into it, and a write through a pointer into its
// error handed out earlier (also one taken before a Reset), must show.
TEST(ErrorStatus, EveryRecordingLeavesTheObjectTouchedUntilWiped) {
  CNAError thrown;
  thrown.SetErrorMessage(4, 1, 2, nullptr, kNAErrorNotSupported);
  const std::pair<const char*, std::function<void(CNAError&)>> cases[] = {
      {"message", [](CNAError& e) { e.SetErrorMessage(0, 1, 2, nullptr, kNAErrorNotSupported); }},
      {"out of memory", [](CNAError& e) { e.SetOutOfMemory(1, 2); }},
      {"code", [](CNAError& e) { e.SetCode(3); }},
      {"warning level", [](CNAError& e) { e.SetWarningLevel(); }},
      {"silent", [](CNAError& e) { e.SetSilent(true); }},
      {"table and item", [](CNAError& e) { e.AddTableAndItem(u"T", u"I"); }},
      {"debug text", [](CNAError& e) { e.AddMessageText(u"text"); }},
      {"base code", [](CNAError& e) { e.SetBaseCode(1045); }},
      {"set from", [&](CNAError& e) { e.SetFrom(&thrown); }},
      {"copy from", [&](CNAError& e) { e.CopyFrom(&thrown, nullptr, 0, 0); }},
      {"assignment", [](CNAError& e) {
         CNAError other;
         other.SetCode(5);
         e = other;
       }},
      {"write through the error", [](CNAError& e) { e.pclGetXError()->AddDebugMessage(u"x"); }},
      {"write through a pointer kept over a reset", [](CNAError& e) {
         CXError* kept = e.pclGetXError();
         e.Reset();
         kept->AddInfo(EIT_BASECODE, 7);
       }},
  };
  for (const auto& [name, record] : cases) {
    SCOPED_TRACE(name);
    CNAError error;
    EXPECT_TRUE(error.bIsUntouched());
    record(error);
    EXPECT_FALSE(error.bIsUntouched());
    error.Wipe();
    EXPECT_TRUE(error.bIsUntouched());
    EXPECT_EQ(-1, error.nGetCode());
    EXPECT_FALSE(error.bIsSilent());
    EXPECT_EQ(XERR_NONE, error.nGetLevel());
  }
  // A copy of an untouched object is read field by field, and is as made.
  CNAError fresh;
  CNAError copy(fresh);
  EXPECT_TRUE(copy.bIsUntouched());
}

}  // namespace
