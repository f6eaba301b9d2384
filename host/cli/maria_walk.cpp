#include "host/cli/maria_walk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/core/host_interfaces.h"
#include "host/cli/maria_module.h"
#include "host/core/driver_objects.h"
#include "support/any.h"
#include "support/any_holders.h"
#include "support/platform/utf8.h"
#include "support/xystring.h"

namespace qghost {
namespace {

bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != 0 || value < low || value > high) return false;
  *out = value;
  return true;
}

}  // namespace

const char* WalkUsage() {
  return "usage: qghost maria walk (--socket PATH | --host H --port N) --user U [--password [P]]\n"
         "         --database DB --table T --key NAME [--backward] [--fetch N] [--seek VALUE]\n";
}

bool ParseWalkArguments(const std::vector<std::string>& args, WalkOptions* options,
                        std::string* error) {
  *options = WalkOptions();
  bool has_port = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--backward") {
      options->backward = true;
      continue;
    }
    if (name == "--password" &&
        (i + 1 >= args.size() || args[i + 1].compare(0, 2, "--") == 0)) {
      options->ask_password = true;
      continue;
    }
    std::string* text = nullptr;
    if (name == "--socket") text = &options->socket;
    else if (name == "--host") text = &options->host;
    else if (name == "--user") text = &options->user;
    else if (name == "--password") text = &options->password;
    else if (name == "--database") text = &options->database;
    else if (name == "--table") text = &options->table;
    else if (name == "--key") text = &options->key;
    else if (name == "--seek") text = &options->seek;
    else if (name != "--port" && name != "--fetch") {
      *error = "unknown option " + name;
      return false;
    }
    if (i + 1 >= args.size()) {
      *error = name + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    if (text != nullptr) {
      *text = value;
      if (name == "--seek") options->has_seek = true;
      if (name == "--password") options->has_password = true;
    } else if (name == "--port") {
      int64_t port = 0;
      if (!ParseNumber(value, 1, 65535, &port)) {
        *error = "--port needs a number from 1 to 65535";
        return false;
      }
      options->port = static_cast<int>(port);
      has_port = true;
    } else {
      if (!ParseNumber(value, 1, INT32_MAX, &options->fetch)) {
        *error = "--fetch needs a positive number";
        return false;
      }
    }
  }
  bool by_socket = !options->socket.empty();
  bool by_host = !options->host.empty() || has_port;
  if (by_socket == by_host) {
    *error = "give the server as --socket PATH or as --host H --port N";
    return false;
  }
  if (by_host && (options->host.empty() || !has_port)) {
    *error = "--host and --port go together";
    return false;
  }
  for (auto [name, value] : {std::pair{"--user", &options->user},
                             std::pair{"--database", &options->database},
                             std::pair{"--table", &options->table},
                             std::pair{"--key", &options->key}}) {
    if (value->empty()) {
      *error = std::string(name) + " is required";
      return false;
    }
  }
  return true;
}

namespace {

// The lines of a walk: bytes written straight into room made ahead
// (Room), no fill and no shrink per field.
class WalkLines {
 public:
  WalkLines() = default;
  WalkLines(const WalkLines&) = delete;
  WalkLines& operator=(const WalkLines&) = delete;

  size_t size() const { return m_clBytes.size() - m_nFree; }
  const char* data() const { return m_clBytes.data(); }
  // At least `n` bytes writable from the answer on; Commit says how many
  // were written.
  char* Room(size_t n) {
    if (n > m_nFree) [[unlikely]] Grow(n);
    return m_clBytes.data() + size();
  }
  void Commit(const char* end) {
    m_nFree = m_clBytes.size() - static_cast<size_t>(end - m_clBytes.data());
  }
  void Put(char c) {
    *Room(1) = c;
    --m_nFree;
  }
  void Append(const char* bytes, size_t n) {
    std::memcpy(Room(n), bytes, n);
    m_nFree -= n;
  }
  void Resize(size_t n) { m_nFree = m_clBytes.size() - n; }  // n <= size()
  void Clear() { m_nFree = m_clBytes.size(); }
  // One past the room made: the bytes from Room(0) up to it are writable.
  char* Limit() { return m_clBytes.data() + m_clBytes.size(); }

 private:
  [[gnu::noinline]] void Grow(size_t n) {
    const size_t used = size();
    size_t capacity = m_clBytes.size() < 4096 ? 4096 : m_clBytes.size();
    while (capacity - used < n) capacity *= 2;
    m_clBytes.resize(capacity);
    m_nFree = capacity - used;
  }

  std::string m_clBytes;  // its size is the room made; the last m_nFree bytes are free
  size_t m_nFree = 0;
};

void AppendWalkHex(const void* bytes, size_t size, WalkLines* out) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto* b = static_cast<const unsigned char*>(bytes);
  char* p = out->Room(size * 2);
  for (size_t i = 0; i < size; ++i) {
    *p++ = kHex[b[i] >> 4];
    *p++ = kHex[b[i] & 15];
  }
  out->Commit(p);
}

// Writes the first `size` units of `s` at `p`, at most three bytes a unit
// (a pair of surrogates takes four for its two), stopping at the first NUL
// when `to_nul`; answers where the writing ended. Writes up to eight bytes
// past its end while at least eight units remain: room for three bytes a
// unit covers them.
char* PutWalkUnits(const char16_t* s, size_t size, bool to_nul, char* p) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi16(0x20);
  const __m128i del = _mm_set1_epi16(0x7F);
  const __m128i backslash = _mm_set1_epi16('\\');
  // The lanes of eight units that are not plain: below the space, above DEL
  // (units from 0x8000 on compare as negative) or the backslash.
  auto odd = [&](__m128i v) {
    return _mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi16(v, space), _mm_cmpgt_epi16(v, del)),
        _mm_cmpeq_epi16(v, backslash)));
  };
#endif
  size_t i = 0;
  while (i < size) {
#if defined(__SSE2__)
    // The common case, eight units at a time: ASCII from space to DEL other
    // than the backslash, one byte each.
    while (i + 8 <= size) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const unsigned mask = static_cast<unsigned>(odd(v));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
      if (mask == 0) {
        p += 8;
        i += 8;
        continue;
      }
      const unsigned plain = static_cast<unsigned>(__builtin_ctz(mask)) / 2;
      p += plain;
      i += plain;
      break;
    }
    if (i >= size) break;
    // Fewer than eight units left: when the last eight (or, in a text of
    // four to seven, all) are plain, they are written at once. Plain units
    // took a byte each, so the bytes of those before `i` are the last ones
    // written and are written again, the same.
    const size_t left = size - i;
    if (left < 8) {
      if (size >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + size - 8));
        if (odd(v) == 0) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(p - (8 - left)), _mm_packus_epi16(v, v));
          return p + left;
        }
      } else if (i == 0 && size >= 4) {
        const __m128i v = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + size - 4)));
        if (odd(v) == 0) {
          const __m128i bytes = _mm_packus_epi16(v, v);
          const int first = _mm_cvtsi128_si32(bytes);
          const int last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
          std::memcpy(p, &first, 4);
          std::memcpy(p + size - 4, &last, 4);
          return p + size;
        }
      }
    }
#endif
    char32_t c = s[i++];
    if (c < 0x80) {
      if (c >= u' ' && c != u'\\') {
        *p++ = static_cast<char>(c);
        continue;
      }
      switch (c) {
        case u'\t': *p++ = '\\'; *p++ = 't'; break;
        case u'\n': *p++ = '\\'; *p++ = 'n'; break;
        case u'\\': *p++ = '\\'; *p++ = '\\'; break;
        case 0:
          if (to_nul) return p;
          *p++ = '\\';
          *p++ = '0';
          break;
        default: *p++ = static_cast<char>(c);
      }
      continue;
    }
    size_t at = i - 1;
    c = qg::ReadUtf16(s, &at, size);
    i = at + 1;
    p = qg::PutUtf8(c, p);
  }
  return p;
}

void AppendWalkText(const char16_t* s, size_t size, WalkLines* out) {
  out->Commit(PutWalkUnits(s, size, false, out->Room(size * 3)));
}

// The first `size` units of a text, or fewer up to its first NUL (where
// the host's text ends).
void AppendWalkTextToNul(const char16_t* s, size_t size, WalkLines* out) {
  out->Commit(PutWalkUnits(s, size, true, out->Room(size * 3)));
}

// A text up to its first NUL (where the host's text ends), in pieces of
// room made for a bounded number of units, without measuring it first.
void AppendWalkTextToNul(const char16_t* s, WalkLines* out) {
  constexpr size_t kPiece = 256;
  for (;;) {
    // Room for a piece and the second unit of a pair it may end on.
    char* p = out->Room(kPiece * 3 + 4);
    size_t end = 0;
    while (end < kPiece && s[end] != 0) ++end;
    // A pair cut by the piece's end is written whole.
    if (end == kPiece && s[end - 1] >= 0xD800 && s[end - 1] <= 0xDBFF && s[end] != 0) ++end;
    out->Commit(PutWalkUnits(s, end, false, p));
    if (end < kPiece || s[end] == 0) return;
    s += end;
  }
}

}  // namespace

std::string FormatWalkField(const WalkField& field) {
  WalkLines out;
  switch (field.kind) {
    case WalkField::kNull:
      return "\\N";
    case WalkField::kBinary:
      AppendWalkHex(field.bytes.data(), field.bytes.size(), &out);
      break;
    case WalkField::kText:
      AppendWalkText(field.text.data(), field.text.size(), &out);
      break;
  }
  return std::string(out.data(), out.size());
}

std::string FormatWalkHostText(const char16_t* text) {
  WalkLines out;
  AppendWalkTextToNul(text, &out);
  return std::string(out.data(), out.size());
}

std::string FormatWalkHostText(const char16_t* text, size_t units) {
  WalkLines out;
  AppendWalkTextToNul(text, units, &out);
  return std::string(out.data(), out.size());
}

std::string FormatWalkLine(const std::vector<WalkField>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line.push_back('\t');
    line += FormatWalkField(fields[i]);
  }
  line.push_back('\n');
  return line;
}

}  // namespace qghost

// ---- the walk and the writes through the module

namespace qghost {
namespace {

using H = INAFileDescription*;
using E = void**;
using PFN_OpenTable = bool (*)(void*, INAConnectionDescription*, H, uint32_t, void**, E);
using PFN_Read = bool (*)(void*, H, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                          E);
using PFN_AtEnd = bool (*)(void*, H, intptr_t, intptr_t, E);
using PFN_ItemValue = bool (*)(void*, H, intptr_t, intptr_t, E);
using PFN_SeekSameName = bool (*)(void*, H, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                  intptr_t, intptr_t, intptr_t, E);
using PFN_Write = bool (*)(void*, H, intptr_t, intptr_t, E);
using PFN_Add = bool (*)(void*, H, intptr_t, intptr_t, E);
using PFN_Modify = bool (*)(void*, H, intptr_t, intptr_t, intptr_t, intptr_t, E);
using PFN_Delete = bool (*)(void*, H, intptr_t, intptr_t, intptr_t, E);
using PFN_Close = bool (*)(void*, H, intptr_t, void*);
using PFN_Release = int32_t (*)(void*);

// Appends one column of a record as the walk prints it (FormatWalkField's
// format), straight from the value: a text the value holds as UTF-16 is
// read in place, not copied.
void AppendField(CAny& value, WalkLines* out) {
  if (value.bEstNull()) {
    out->Append("\\N", 2);
    return;
  }
  int type = value.nGetCode();
  if (type == qg::kAnyBIN || type == qg::kAnyBUFFER) {
    const void* bytes = nullptr;
    int size = 0;
    if (value.pclHolder()->vnGetTexte(&bytes) == qg::kAnyOk &&
        value.pclHolder()->vnGetTailleSansFin(&size) == qg::kAnyOk && bytes != nullptr && size > 0) {
      AppendWalkHex(bytes, static_cast<size_t>(size), out);
    }
    return;
  }
  // A text ends at its first NUL, as it does for the host.
  if (type == qg::kAnyDSTRW) {
    // Code 16's holder is always a CAny_ZQDSTRW: its string is read where
    // it lies, without the holder's virtual call. A text that does not
    // begin with a NUL is a buffer of the host's strings, whose header
    // holds its length in bytes (an empty string has no buffer, or one
    // that begins with a NUL).
    const char16_t* text = static_cast<CAny_ZQDSTRW*>(value.pclHolder())->S().pszGetBuffer();
    if (text != nullptr && text[0] != 0) {
      const qg::XYHeader* header = qg::XYHeaderOf(static_cast<const void*>(text));
      AppendWalkTextToNul(text, static_cast<size_t>(header->nLength) / sizeof(char16_t), out);
    }
    return;
  }
  CXYString<char16_t> copy;
  if (value.nGetTexte(&copy) < 100 && copy.pszGet() != nullptr) {
    AppendWalkTextToNul(copy.pszGet(), out);
  }
}

// The table of the options opened through a new manager of the module, as
// the host opens it (kManagerOpenTable); closed and released when this goes.
class OpenedTable {
 public:
  OpenedTable(MariaModule& module, const WalkOptions& options, std::ostream& err)
      : handle(qg::Utf8ToUtf16(options.table), 1), m_clKey(qg::Utf8ToUtf16(options.key)) {
    description.owned_by_count = false;
    description.user = qg::Utf8ToUtf16(options.user);
    description.password = qg::Utf8ToUtf16(options.password);
    description.database = qg::Utf8ToUtf16(options.database);
    if (!options.socket.empty()) {
      description.data_source = u"localhost";
      description.extended = u"Unix Socket=" + qg::Utf8ToUtf16(options.socket);
    } else {
      description.data_source = qg::Utf8ToUtf16(options.host + ":" + std::to_string(options.port));
    }
    if (options.fetch > 0) description.cache_size = options.fetch;
    m_pManager = module.NewManager();
    std::string problem;
    if (m_pManager == nullptr) {
      err << "the driver gave no manager\n";
    } else if (options.is_query &&
               !handle.bSetQuery(qg::Utf8ToUtf16(options.query), options.raw, nullptr, &problem)) {
      err << "query: " << problem << '\n';
    } else if (!Slot<PFN_OpenTable>(m_pManager, kManagerOpenTable)(
                   m_pManager, &description, &handle, 0, &dispatcher, &error) ||
               dispatcher == nullptr) {
      err << "open " << options.table << ": " << TakeDriverError(&error) << '\n';
      dispatcher = nullptr;
    }
  }
  ~OpenedTable() {
    if (dispatcher != nullptr) {
      Slot<PFN_Close>(dispatcher, kDispatcherClose)(dispatcher, &handle, 0, nullptr);
      Slot<PFN_Release>(dispatcher, kDispatcherRelease)(dispatcher);
    }
    if (m_pManager != nullptr) Slot<PFN_Release>(m_pManager, kManagerRelease)(m_pManager);
  }
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;

  bool bIsOpen() const { return dispatcher != nullptr; }
  intptr_t Key() const { return reinterpret_cast<intptr_t>(m_clKey.c_str()); }
  // Seeks a value (as the host types it) along the key.
  bool bSeek(const std::string& text) {
    CAny value;
    std::u16string seek = qg::Utf8ToUtf16(text);
    value.SetPSTRW(seek.c_str());
    return Slot<PFN_SeekSameName>(dispatcher, kDispatcherSeekSameName)(
        dispatcher, &handle, Key(), reinterpret_cast<intptr_t>(&value), 0, 0, 0, 0, 0, 0,
        &error);
  }

  ConnectionDescription description;
  FileDescription handle;
  void* dispatcher = nullptr;
  void* error = nullptr;

 private:
  std::u16string m_clKey;
  void* m_pManager = nullptr;
};

}  // namespace

int RunMariaWalk(const std::string& lib_dir, const WalkOptions& options, std::ostream& out,
                 std::ostream& err) {
  MariaModule module(lib_dir, err);
  if (!module.bIsOpen()) return 1;
  OpenedTable table(module, options, err);
  if (!table.bIsOpen()) return 1;
  if (options.is_query && table.handle.GetQuery().nHasColumns == 0) {
    const int64_t rows = table.handle.GetQuery().nRowCount;
    out << rows << (rows == 1 ? " row changed\n" : " rows changed\n");
    return 0;
  }
  void* d = table.dispatcher;
  auto read_row = Slot<PFN_Read>(d, kDispatcherRead);
  auto at_end = Slot<PFN_AtEnd>(d, kDispatcherAtEnd);
  auto item = Slot<PFN_ItemValue>(d, kDispatcherItemValue);
  const intptr_t next = options.backward ? 3 : 2;
  bool ok = options.has_seek
                ? table.bSeek(options.seek)
                : read_row(d, &table.handle, table.Key(), options.backward ? 1 : 0, 0, 1, 0, 0,
                           &table.error);
  int columns = -1;
  // Lines gather here and go out in large writes (each line at once when a
  // test watches them).
  constexpr size_t kFlushAt = 1 << 16;
  WalkLines lines;
  lines.Room(kFlushAt + 4096);
  auto flush = [&] {
    out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    lines.Clear();
  };
  CAny value;
  // The first record is asked whether it was read; each read after it
  // says so itself.
  int32_t end = 0;
  ok = ok &&
       at_end(d, &table.handle, table.Key(), reinterpret_cast<intptr_t>(&end), &table.error);
  int32_t was_read = end == 0 ? 1 : 0;
  if (ok && options.has_seek && was_read == 0) {
    err << "no record of " << options.table << " where " << options.key << " = " << options.seek
        << '\n';
    return 1;
  }
  // The lines are written at `p`, with room up to `limit`; `lines` learns
  // where they end (Commit) before anything else writes into it or reads
  // it. A text value, the common case, is written here from where it lies.
  char* p = lines.Room(0);
  char* limit = lines.Limit();
  auto make_room = [&](size_t n) {
    if (static_cast<size_t>(limit - p) < n) [[unlikely]] {
      lines.Commit(p);
      p = lines.Room(n);
      limit = lines.Limit();
    }
  };
  while (ok && was_read != 0) {
    lines.Commit(p);
    const size_t line_start = lines.size();
    // The record's columns: read until the first one the record does not
    // have (the first record tells how many there are).
    int read = 0;
    for (int i = 0; columns < 0 || i < columns; ++i) {
      if (!item(d, &table.handle, i, reinterpret_cast<intptr_t>(&value), &table.error)) {
        if (columns >= 0) ok = false;
        if (columns < 0) DropDriverError(&table.error);
        break;
      }
      ++read;
      if (value.GetType() == qg::kAnyDSTRW) {
        // A text not null: as AppendField writes it (code 16's holder is
        // always a CAny_ZQDSTRW; see there).
        const char16_t* text = static_cast<CAny_ZQDSTRW*>(value.pclHolder())->S().pszGetBuffer();
        const size_t units =
            text != nullptr && text[0] != 0
                ? static_cast<size_t>(qg::XYHeaderOf(static_cast<const void*>(text))->nLength) /
                      sizeof(char16_t)
                : 0;
        make_room(units * 3 + 1);
        if (i > 0) *p++ = '\t';
        if (units > 0) p = PutWalkUnits(text, units, true, p);
        continue;
      }
      make_room(1);
      if (i > 0) *p++ = '\t';
      lines.Commit(p);
      AppendField(value, &lines);
      p = lines.Room(0);
      limit = lines.Limit();
    }
    if (!ok) {
      lines.Resize(line_start);
      p = lines.Room(0);
      break;
    }
    if (columns < 0) columns = read;
    make_room(1);
    *p++ = '\n';
    if (options.after_line) {
      lines.Commit(p);
      const std::string line(lines.data() + line_start, lines.size() - line_start);
      flush();
      options.after_line(line);
      p = lines.Room(0);
      limit = lines.Limit();
    } else if (static_cast<size_t>(p - lines.data()) >= kFlushAt) {
      lines.Commit(p);
      flush();
      p = lines.Room(0);
      limit = lines.Limit();
    }
    ok = read_row(d, &table.handle, table.Key(), next, 0, 1, 0,
                  reinterpret_cast<intptr_t>(&was_read), &table.error);
  }
  lines.Commit(p);
  flush();
  if (!ok) {
    err << "read " << options.table << " along " << options.key << ": "
        << TakeDriverError(&table.error) << '\n';
    return 1;
  }
  return 0;
}

int RunMariaWrites(const std::string& lib_dir, const WalkOptions& options,
                   const std::vector<WalkWrite>& writes, std::ostream& out, std::ostream& err) {
  MariaModule module(lib_dir, err);
  if (!module.bIsOpen()) return 1;
  OpenedTable table(module, options, err);
  if (!table.bIsOpen()) return 1;
  void* d = table.dispatcher;
  for (const WalkWrite& w : writes) {
    bool ok = true;
    std::string what = "insert";
    if (w.kind != WalkWrite::kInsert) {
      what = (w.kind == WalkWrite::kModify ? "modify " : "delete ") + options.key + " " + w.seek;
      ok = table.bSeek(w.seek);
    }
    std::vector<CAny> values(w.values.size());
    std::vector<std::u16string> texts(w.values.size());
    for (size_t v = 0; ok && v < w.values.size(); ++v) {
      texts[v] = qg::Utf8ToUtf16(w.values[v].second);
      values[v].SetPSTRW(texts[v].c_str());
      what += " " + w.values[v].second;
      ok = Slot<PFN_Write>(d, kDispatcherWriteItem)(d, &table.handle, w.values[v].first,
                                                    reinterpret_cast<intptr_t>(&values[v]),
                                                    &table.error);
    }
    if (ok) {
      switch (w.kind) {
        case WalkWrite::kInsert:
          ok = Slot<PFN_Add>(d, kDispatcherAdd)(d, &table.handle, 0, 0, &table.error);
          break;
        case WalkWrite::kModify:
          ok = Slot<PFN_Modify>(d, kDispatcherModify)(d, &table.handle, 0, 0, 0, 0, &table.error);
          break;
        case WalkWrite::kDelete:
          ok = Slot<PFN_Delete>(d, kDispatcherDelete)(d, &table.handle, 0, 0, 0, &table.error);
          break;
      }
    }
    out << what << ": " << (ok ? "ok" : "failed") << '\n';
    if (!ok) {
      err << TakeDriverError(&table.error) << '\n';
      return 1;
    }
  }
  return 0;
}

}  // namespace qghost
