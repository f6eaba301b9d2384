// NAStreamWatch: ends the streams a host left unread.
//
// A result streamed on a connection keeps its statement running on the
// server until the last row is read, and with it the statement's metadata
// lock on the tables it reads: another connection's ALTER TABLE waits for
// it, and the reads of that table queued behind the ALTER wait too. A walk
// streams only while its host reads on; when the host stops, the watch
// ends the stream (reads its rest off the wire) and the walk goes on later
// by key, as after any other statement on the connection.
//
// Every kLookMillis the watch looks at each open stream; a stream whose
// part rows were not read since the look before, at two looks in a row,
// is ended if its connection's lock is free at that moment (a connection
// in use is looked at again later). So a stream left alone ends within
// about 2 * kLookMillis plus the time to read its rest. The watch runs one
// thread, started with the first stream and ended when the module unloads.
#ifndef QG_DRIVER_MARIADB_STREAM_WATCH_H_
#define QG_DRIVER_MARIADB_STREAM_WATCH_H_

class CNAStatementMariaDB;
class INAMariaDBClientLink;

class NAStreamWatch {
 public:
  static constexpr int kLookMillis = 500;

  // The statement's stream is open on the link; the caller holds the
  // link's lock.
  static void Watch(CNAStatementMariaDB* statement, INAMariaDBClientLink* link);
  // The statement's stream is over (or the statement goes); the caller
  // holds the link's lock. Called by the watch's own ending too.
  static void Forget(CNAStatementMariaDB* statement);
  // Streams watched now (for tests).
  static int nWatched();
};

#endif  // QG_DRIVER_MARIADB_STREAM_WATCH_H_
