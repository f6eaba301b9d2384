// NASessionView: what the SQL layer (table access objects, the record source
// and the writes) asks of the session it works for. The session implements
// it as its second base, so the session's own operation table keeps its
// order; the SQL layer never sees the session itself.
//
// Identity: the view is a subobject at another address than the session.
// A copy context files a session's copy under the session's own address:
// ask the view for its copy (pclCopyIn), never cast a found pointer.
//
// Lock: every call is made under the session's lock, which the caller
// already holds (table access objects are only called by their session).
// Pointers returned are borrowed unless a line says "one more reference".
#ifndef QG_DRIVER_SQL_SESSION_VIEW_H_
#define QG_DRIVER_SQL_SESSION_VIEW_H_

#include <cstdint>

class CNAConnection;
class CNAError;
class CNAQuery;
class CNARecordImage;
class CNARefCounted;
class CNASQLGenerator;
class CNATableAccess;
class CNATableDescription;
class INACopyContext;
struct NAEditRecord;
struct NARowValues;
struct NAWriteTarget;

class NASessionView {
 public:
  // --- what it reads ---
  virtual CNAConnection* pclGetConnection() const = 0;
  virtual CNATableDescription* pclGetTableDescription() const = 0;
  virtual CNAQuery* pclGetQuery() const = 0;
  // Bound to a query (the open path's query mode), not to a table.
  virtual bool bInQueryMode() const = 0;
  // The open flags (the word the generator's bGenerate takes), and whether
  // they ask for raw SQL text (whatever the mode).
  virtual uint32_t nGetFlags() const = 0;
  virtual bool bHasRawSQLFlag() const = 0;
  virtual const char16_t* pszGetFileName() = 0;
  virtual const char16_t* pszGetQuotedTableName() const = 0;
  virtual CNARefCounted* pclGetLogicalDescription() = 0;  // one more reference

  // --- objects it makes or asks for ---
  virtual CNASQLGenerator* pclNewSQLGenerator() = 0;
  // A table access object of this session on `connection`, made by the
  // connection's driver manager (no reference); null when the connection
  // has no manager or none can be made.
  virtual CNATableAccess* pclNewTableAccessOn(CNAConnection* connection) = 0;
  virtual CNARefCounted* pclGetSQLHelper(CNAError* error) = 0;  // one more reference
  virtual CNATableDescription* pclDescribeTable(const char16_t* name, CNAError* error) = 0;
  // Whether the catalogue says `fact` (CNATableDescription::CatalogueFacts)
  // of `table`: asked once per description, then kept with it. Unknown
  // answers false.
  virtual bool bTableHas(CNATableDescription* table, uint8_t fact) = 0;

  // --- the current object and the record source ---
  virtual CNATableAccess* pclGetCurrentTableAccess() const = 0;
  virtual CNARefCounted* pclGetRecordSource() const = 0;  // a CNARecordSource

  // --- record cache entries (counted by their holders) ---
  virtual void AddRefCacheEntry(int32_t n) = 0;
  virtual void ReleaseCacheEntry(int32_t n) = 0;
  virtual int32_t nCacheRecordImage(CNAError* error) = 0;
  virtual bool bReadCachedRecord(int32_t n, CNARecordImage* record, CNAError* error) = 0;
  virtual void ReleaseLockedEntry(CNATableAccess* access) = 0;

  // --- binding and reads done by the session ---
  virtual bool bLoadTableDescription(CNATableAccess* access, CNAError* error) = 0;
  virtual bool bBindItem(int32_t item, CNAError* error) = 0;
  // The read's SELECT in no key's order and with no row limit.
  virtual bool bPrepareWholeRead(CNATableAccess* access, CNAError* error) = 0;
  virtual void LockRecord(CNATableAccess* access, CNAError* error) = 0;

  // --- saved positions (the record source's walk) ---
  virtual bool bSavePosition(intptr_t out_serial, const char16_t* name, intptr_t a,
                             CNAError* error) = 0;
  virtual bool bRestorePosition(intptr_t serial, intptr_t a, intptr_t b, intptr_t c,
                                CNAError* error) = 0;
  virtual void ForgetPosition(intptr_t serial) = 0;

  // --- the write under way (announced to the table access objects) ---
  virtual NAEditRecord* pclGetEdits() = 0;
  virtual CNATableAccess* pclGetWrittenReader() const = 0;
  virtual int32_t nGetWrittenEntry() const = 0;
  virtual uint32_t nGetWrittenOptions() const = 0;
  virtual const NARowValues* pclGetWrittenAsRead() const = 0;
  virtual const NARowValues* pclGetWrittenNow() const = 0;
  virtual const NAWriteTarget* pclGetWrittenTarget() const = 0;

  // --- copies ---
  // This session's copy in `context`, null when none was made there.
  virtual NASessionView* pclCopyIn(INACopyContext* context) = 0;
  // A clone of this session for a record source copied without it (the
  // session's clone operation, slot 58, with the reference it gives).
  virtual NASessionView* pclCloneView(INACopyContext* context) = 0;

 protected:
  ~NASessionView() = default;  // never deleted through the view
};

#endif  // QG_DRIVER_SQL_SESSION_VIEW_H_
