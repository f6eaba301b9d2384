// NASessionRecordSource: the record source a session keeps (a
// CNARecordSource made by slot 81), over the record set of a result read
// whole into a table access object's record cache.
//
// Owns: one reference on the source. The source refers back to its
// session through the session's view, without a reference.
//
// Callers: the session only (its reads, writes, copies and close), with
// the session's lock held; no lock of its own. The SQL layer reaches the
// source through the view's pclGetRecordSource.
#ifndef QG_DRIVER_SESSION_HELD_RECORD_SOURCE_H_
#define QG_DRIVER_SESSION_HELD_RECORD_SOURCE_H_

#include <cstdint>

class CNAObjectTable;
class CNARecordImage;
class CNARecordSource;
class CNARefCounted;
class CNATableAccess;
class INACopyContext;

class NASessionRecordSource {
 public:
  NASessionRecordSource() = default;
  NASessionRecordSource(const NASessionRecordSource&) = delete;
  NASessionRecordSource& operator=(const NASessionRecordSource&) = delete;
  ~NASessionRecordSource();

  // The source kept, null when none (borrowed).
  CNARecordSource* pclGet() const;
  CNARefCounted* pclGetCounted() const { return m_pSource; }
  // Keeps `source` (one reference taken), the one before let go.
  void Set(CNARefCounted* source);
  // Tells every table access object of `objects` (the session's) that the
  // source goes (reads along a temporary index over its record set end),
  // then lets it go. Nothing without a source.
  void Drop(CNAObjectTable& objects);
  // Whether the source was built for `access`: bound to it, or, opened,
  // over the record cache that object holds.
  bool bBuiltFor(CNATableAccess* access) const;
  // The entry of the open record set that holds the record a write
  // through `writer` names: the one `reader` (the current object) stands
  // on when it reads that set, else the one holding `current` (the current
  // record); -1 when none or when the source is not open.
  int32_t nEntryOfCurrent(CNATableAccess* reader, CNATableAccess* writer,
                          CNARecordImage* current) const;
  // A session's copy: the context's copy of the source's source (none
  // when it has none).
  void CopyFrom(const NASessionRecordSource& source, INACopyContext* context);

 private:
  CNARefCounted* m_pSource = nullptr;  // a CNARecordSource
};

#endif  // QG_DRIVER_SESSION_HELD_RECORD_SOURCE_H_
