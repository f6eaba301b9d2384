// A plain connection of the client library to the binary's private server,
// beside the driver: the twin of the write check runs its SQL here, and the
// judge reads both tables here. Each statement's outcome is kept (its
// error number and message), never turned into a test failure.
#ifndef QG_DRIVER_MARIADB_SHAPE_CHECK_SQL_CLIENT_H_
#define QG_DRIVER_MARIADB_SHAPE_CHECK_SQL_CLIENT_H_

#include <dlfcn.h>
#include <mariadb/mysql.h>

#include <string>
#include <vector>

namespace qg::shape {

class SqlClient {
 public:
  SqlClient() {
    lib_ = dlopen("libmariadb.so.3", RTLD_NOW);
    if (lib_ == nullptr) return;
    init_ = reinterpret_cast<decltype(&mysql_init)>(dlsym(lib_, "mysql_init"));
    connect_ = reinterpret_cast<decltype(&mysql_real_connect)>(dlsym(lib_, "mysql_real_connect"));
    query_ = reinterpret_cast<decltype(&mysql_real_query)>(dlsym(lib_, "mysql_real_query"));
    error_ = reinterpret_cast<decltype(&mysql_error)>(dlsym(lib_, "mysql_error"));
    errno_ = reinterpret_cast<decltype(&mysql_errno)>(dlsym(lib_, "mysql_errno"));
    store_ = reinterpret_cast<decltype(&mysql_store_result)>(dlsym(lib_, "mysql_store_result"));
    fetch_ = reinterpret_cast<decltype(&mysql_fetch_row)>(dlsym(lib_, "mysql_fetch_row"));
    lengths_ = reinterpret_cast<decltype(&mysql_fetch_lengths)>(dlsym(lib_, "mysql_fetch_lengths"));
    fields_ = reinterpret_cast<decltype(&mysql_num_fields)>(dlsym(lib_, "mysql_num_fields"));
    free_ = reinterpret_cast<decltype(&mysql_free_result)>(dlsym(lib_, "mysql_free_result"));
    close_ = reinterpret_cast<decltype(&mysql_close)>(dlsym(lib_, "mysql_close"));
    charset_ = reinterpret_cast<decltype(&mysql_set_character_set)>(
        dlsym(lib_, "mysql_set_character_set"));
  }
  ~SqlClient() {
    Close();
    if (lib_ != nullptr) dlclose(lib_);
  }
  SqlClient(const SqlClient&) = delete;
  SqlClient& operator=(const SqlClient&) = delete;

  // Connects as `user` to `database` over `socket`, speaking utf8mb4 (said
  // again after the server's init_connect); false with Error() set.
  bool Connect(const std::string& socket, const char* user, const char* password,
               const std::string& database) {
    Close();
    if (!init_ || !connect_ || !query_ || !error_ || !errno_ || !store_ || !fetch_ ||
        !lengths_ || !fields_ || !free_ || !close_ || !charset_) {
      message_ = "client library not found";
      return false;
    }
    handle_ = init_(nullptr);
    if (connect_(handle_, nullptr, user, password, database.c_str(), 0, socket.c_str(), 0) ==
        nullptr) {
      message_ = error_(handle_);
      close_(handle_);
      handle_ = nullptr;
      return false;
    }
    if (charset_(handle_, "utf8mb4") != 0) {
      message_ = error_(handle_);
      return false;
    }
    return true;
  }
  void Close() {
    if (handle_ != nullptr) close_(handle_);
    handle_ = nullptr;
  }

  // Runs one statement; its rows (columns joined by tabs, NULL as "NULL")
  // into *rows when given. False with Errno()/Error() set.
  bool Run(const std::string& sql, std::vector<std::string>* rows = nullptr) {
    number_ = 0;
    message_.clear();
    if (handle_ == nullptr) {
      number_ = 2006;
      message_ = "not connected";
      return false;
    }
    if (query_(handle_, sql.data(), sql.size()) != 0) {
      number_ = errno_(handle_);
      message_ = error_(handle_);
      return false;
    }
    MYSQL_RES* result = store_(handle_);
    if (result == nullptr) {
      number_ = errno_(handle_);
      if (number_ != 0) message_ = error_(handle_);
      return number_ == 0;
    }
    const unsigned int columns = fields_(result);
    while (MYSQL_ROW row = fetch_(result)) {
      if (rows == nullptr) continue;
      unsigned long* lengths = lengths_(result);
      std::string line;
      for (unsigned int c = 0; c < columns; ++c) {
        if (c > 0) line += '\t';
        line += row[c] == nullptr ? std::string("NULL") : std::string(row[c], lengths[c]);
      }
      rows->push_back(line);
    }
    free_(result);
    return true;
  }
  // The first column of the first row, "" when none.
  std::string Value(const std::string& sql) {
    std::vector<std::string> rows;
    if (!Run(sql, &rows) || rows.empty()) return "";
    return rows[0].substr(0, rows[0].find('\t'));
  }

  // Records a failure found without the server (as Run's would read).
  void Fail(unsigned int number, const std::string& message) {
    number_ = number;
    message_ = message;
  }

  unsigned int Errno() const { return number_; }
  const std::string& Error() const { return message_; }

 private:
  void* lib_ = nullptr;
  MYSQL* handle_ = nullptr;
  unsigned int number_ = 0;
  std::string message_;
  decltype(&mysql_init) init_ = nullptr;
  decltype(&mysql_real_connect) connect_ = nullptr;
  decltype(&mysql_real_query) query_ = nullptr;
  decltype(&mysql_error) error_ = nullptr;
  decltype(&mysql_errno) errno_ = nullptr;
  decltype(&mysql_store_result) store_ = nullptr;
  decltype(&mysql_fetch_row) fetch_ = nullptr;
  decltype(&mysql_fetch_lengths) lengths_ = nullptr;
  decltype(&mysql_num_fields) fields_ = nullptr;
  decltype(&mysql_free_result) free_ = nullptr;
  decltype(&mysql_close) close_ = nullptr;
  decltype(&mysql_set_character_set) charset_ = nullptr;
};

}  // namespace qg::shape

#endif  // QG_DRIVER_MARIADB_SHAPE_CHECK_SQL_CLIENT_H_
