#include "driver/mariadb/stream_part.h"

#include <algorithm>
#include <cstring>

#include "driver/mariadb/client_entry_points.h"
#include "support/ctstring.h"

namespace {

// `n` more elements at the end of the `*used` ones of `room`, whose size is
// the room made so far (grown, never shrunk, so that a part reuses it).
template <class T>
T* PartRoom(std::vector<T>* room, size_t* used, size_t n) {
  const size_t at = *used;
  if (room->size() - at < n) [[unlikely]] room->resize(std::max(at + n, 2 * room->size()));
  *used = at + n;
  return room->data() + at;
}

// Before the first row of a fill whose bytes are bounded, when the room
// is smaller than the bound: room for the whole part at once, as many rows
// as `max_bytes` holds of the size of the first (`row_bytes`) and an
// eighth more. Grown a row at a time instead, the room goes through a
// chain of doublings, each a fresh block copied and zero-filled, and the
// pages faulted in cost more than reading the part. Once the room holds
// the bound, later fills reuse it (growing it a row at a time, rarely).
void SizeRoom(NAStreamPart* part, size_t columns, int64_t max_rows, int64_t max_bytes,
              size_t row_bytes) {
  if (max_bytes <= 0 || row_bytes == 0) return;
  const size_t most = std::min(static_cast<size_t>(max_bytes), kNAPartMostBytes);
  if (part->bytes.size() >= most) return;
  size_t rows = most / row_bytes + 1;
  if (max_rows > 0 && static_cast<uint64_t>(max_rows) < rows) rows = static_cast<size_t>(max_rows);
  rows += rows / 8;
  const size_t bytes = rows * row_bytes;
  const size_t cells = rows * columns + 1;
  if (part->bytes.size() < bytes) part->bytes.resize(bytes);
  if (part->cells.size() < cells) part->cells.resize(cells);
}

// Runs a client call; false, with the site (and the function's name when
// the call threw one) in the part, when it threw.
template <class F>
bool bCall(NAStreamPart* part, uint32_t site, F&& call) {
  try {
    call();
    return true;
  } catch (const CTString& name) {
    part->failed_site = site;
    const char16_t* text = name.pszGet();
    part->failed_function = text != nullptr ? text : u"";
  } catch (...) {
    part->failed_site = site;
    part->failed_function.clear();
  }
  return false;
}

}  // namespace

void NAStreamPart::Clear() {
  bytes_used = 0;
  cells_used = 0;
  rows = 0;
  ended = false;
  errno_at_end = 0;
  failed_site = 0;
  failed_function.clear();
}

void NAStreamPart::PointAt(int64_t n, size_t columns, char** row, unsigned long* lengths) const {
  char* base = const_cast<char*>(bytes.data());
  const uint32_t* cell = cells.data() + static_cast<size_t>(n) * columns;
  for (size_t c = 0; c < columns; ++c) {
    const uint32_t v = cell[c];
    const uint32_t start = v >> 1;
    const bool null = (v & 1) != 0;
    row[c] = null ? nullptr : base + start;
    lengths[c] = null ? 0 : static_cast<unsigned long>((cell[c + 1] >> 1) - start - 1);
  }
}

void NAFillStreamPart(MYSQL_RES* result, MYSQL* handle, size_t columns, int64_t max_rows,
                      int64_t max_bytes, NAStreamPart* part) {
  part->Clear();
  // The counts are kept here and stored once at the end: the part is
  // written a row at a time only in its buffers.
  size_t bytes_used = 0;
  size_t cells_used = 0;
  // The part holds as many bytes as it may take (it always takes a row).
  auto full = [&] {
    return bytes_used >= kNAPartMostBytes ||
           (max_bytes > 0 && static_cast<int64_t>(bytes_used) >= max_bytes);
  };
  int64_t got = 0;
  while (got < max_rows && (got == 0 || !full())) {
    MYSQL_ROW row = nullptr;
    if (!bCall(part, kNAPartSiteRow, [&] { row = gMariaDB.mysql_fetch_row(result); })) {
      // The stream cannot be read on: over.
      part->ended = true;
      break;
    }
    if (row == nullptr) {
      // The end of the stream, or a failure reading it.
      part->ended = true;
      if (handle != nullptr) {
        bCall(part, kNAPartSiteErrno, [&] { part->errno_at_end = gMariaDB.mysql_errno(handle); });
      }
      break;
    }
    unsigned long* lengths = nullptr;
    if (!bCall(part, kNAPartSiteLengths, [&] { lengths = gMariaDB.mysql_fetch_lengths(result); }) ||
        lengths == nullptr) {
      if (part->failed_site == 0) part->failed_site = kNAPartSiteLengths;
      break;
    }
    // The row's room made once: its cells and their bytes, each followed
    // by a zero byte. Cells that already lie so in the library's buffer
    // (none NULL, each one byte after the one before: where the library
    // ends the one before with its zero) are copied at once.
    size_t bytes = 0;
    bool joined = columns > 0 && row[0] != nullptr;
    for (size_t c = 0; c < columns; ++c) {
      if (row[c] == nullptr) {
        joined = false;
        continue;
      }
      joined = joined && reinterpret_cast<uintptr_t>(row[c]) ==
                             reinterpret_cast<uintptr_t>(row[0]) + bytes;
      bytes += lengths[c] + 1;
    }
    if (got == 0) SizeRoom(part, columns, max_rows, max_bytes, bytes);
    size_t at = bytes_used;
    char* to = PartRoom(&part->bytes, &bytes_used, bytes);
    uint32_t* cell = PartRoom(&part->cells, &cells_used, columns);
    if (joined) {
      // All but the last zero, which the library need not have room for.
      std::memcpy(to, row[0], bytes - 1);
      size_t offset = 0;
      for (size_t c = 0; c < columns; ++c) {
        cell[c] = static_cast<uint32_t>(at + offset) << 1;
        offset += lengths[c];
        // The zero after each cell written again: the part's layout,
        // whatever the library left there.
        to[offset++] = 0;
      }
      ++got;
      continue;
    }
    for (size_t c = 0; c < columns; ++c) {
      if (row[c] == nullptr) {
        cell[c] = (static_cast<uint32_t>(at) << 1) | 1;
        continue;
      }
      cell[c] = static_cast<uint32_t>(at) << 1;
      std::memcpy(to, row[c], lengths[c]);
      to += lengths[c];
      *to++ = 0;
      at += lengths[c] + 1;
    }
    ++got;
  }
  *PartRoom(&part->cells, &cells_used, 1) = static_cast<uint32_t>(bytes_used) << 1;
  part->bytes_used = bytes_used;
  part->cells_used = cells_used;
  part->rows = got;
}
