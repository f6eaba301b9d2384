// NAStreamPart: the rows of one part of a streamed result, as read off the
// wire, and what ended the reading.
//
// Layout: the cells of every row lie one after the other in `bytes`, each
// followed by a zero byte; `cells` holds, per cell of every row and one
// past the last, its start shifted left by one with bit 0 set for NULL (a
// NULL takes no byte). Both vectors keep the room they were given (their
// sizes), the first `bytes_used` and `cells_used` elements are the part's:
// a part refilled reuses its room. A part takes no row once it holds
// kNAPartMostBytes, so that a start, shifted, fits 32 bits: a row is one
// packet of at most 1 GiB, and its cells' zero bytes add at most 4096.
//
// NAFillStreamPart reads with the client library only, makes no error
// object and touches nothing but the part, so that it can run on another
// thread than the statement's (stream_reader.h): the statement turns the
// outcome into its error and its bookkeeping when it takes the part.
#ifndef QG_DRIVER_MARIADB_STREAM_PART_H_
#define QG_DRIVER_MARIADB_STREAM_PART_H_

#include <mariadb/mysql.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct NAStreamPart {
  std::vector<char> bytes;
  std::vector<uint32_t> cells;
  size_t bytes_used = 0;
  size_t cells_used = 0;
  int64_t rows = 0;
  // The stream gave no more rows: its end, or a failure (errno != 0).
  bool ended = false;
  unsigned int errno_at_end = 0;
  // A client call that threw (the library's binding was terminated): the
  // site of the call, 0 none; the function's name when the throw gave one.
  uint32_t failed_site = 0;
  std::u16string failed_function;

  // Empty, the room kept.
  void Clear();
  // Row n's cell pointers and lengths (NULL: null pointer, length 0) into
  // arrays of `columns` elements.
  void PointAt(int64_t n, size_t columns, char** row, unsigned long* lengths) const;
};

// The bytes after which a part takes no further row, whatever it was asked.
inline constexpr size_t kNAPartMostBytes = size_t{1} << 29;

// Sites of the calls NAFillStreamPart makes (the statement's numbering).
enum : uint32_t {
  kNAPartSiteRow = 34,
  kNAPartSiteLengths = 35,
  kNAPartSiteErrno = 36,
};

// Reads rows of the open unbuffered `result` into `part` (cleared first):
// at most `max_rows`, and once `max_bytes` (> 0) or kNAPartMostBytes of
// row data are held no further row (the first row always). At the
// stream's end `ended` is set and the handle's errno kept (null handle:
// 0). A call that throws stops the reading with `failed_site` set.
void NAFillStreamPart(MYSQL_RES* result, MYSQL* handle, size_t columns, int64_t max_rows,
                      int64_t max_bytes, NAStreamPart* part);

#endif  // QG_DRIVER_MARIADB_STREAM_PART_H_
