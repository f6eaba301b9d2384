// Cases the write check replays, each as the check printed it (its
// seed's table sometimes made plain by hand) or written by hand. A failing
// seed prints the line to add here.
#include "driver/mariadb/shape_check/write_replays.h"

namespace qg::shape {
namespace {

// The table of seed 58788 (made plain by hand) and of a case written by
// hand: a unique key whose values differ only past the bytes the server
// sorts on, so that its order does not tell the rows apart.
constexpr char kTiedLongKeyTable[] =
    "CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(1100) CHARACTER SET latin1 COLLATE "
    "latin1_bin, c2 INT, UNIQUE KEY (c1)) ENGINE=InnoDB";
constexpr char kTiedLongKeyRows[] =
    "INSERT IGNORE INTO w (rid, c1, c2) VALUES (1, 'b', 1), (2, CONCAT(REPEAT('a', 1030), "
    "'3'), 2), (3, REPEAT('a', 1030), 3), (6, CONCAT(REPEAT('a', 1030), '2'), 4)";

const Replay kReplays[] = {

    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_bin, PRIMARY KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (1, 'a'), (2, 'A')",
     {"NO_BACKSLASH_ESCAPES", true, false, "SET NAMES latin1"},
     false,
     "begin; read c1 first; set 1 T:615C62; modify; read - last; add 1000; rollback; "
     "read c1 first; delete; commit"},
    // Found by the check (seeds of QG_SHAPE_MATRIX=all). Seed 3: an add
    // copies a TIMESTAMP of the hour the clocks go back by its instant.
    {"CREATE TABLE w (rid INT NOT NULL, c1 TIME(3), c2 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_general_nopad_ci, c3 TIMESTAMP(6) NULL DEFAULT NULL, KEY kc (c1, c2 DESC)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (40, NULL, '', '2024-10-27 01:30:00')",
     {"", true, true, "SET NAMES big5"},
     false,
     "read kc first; add 1000"},
    // Seed 9: with Unicode off an add copies a text latin1 lacks by its
    // stored bytes.
    {"CREATE TABLE w (rid INT NOT NULL, c1 BIGINT UNSIGNED, c2 BIT(8), c3 VARCHAR(20) CHARACTER "
     "SET big5 COLLATE big5_chinese_ci, KEY kc (c1, c2 DESC)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (29, 18446744073709551615, b'10000000', "
     "'\345\244\247')",
     {"STRICT_ALL_TABLES", false, true, "SET NAMES big5"},
     true,
     "read - last; add 1000"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_general_ci, c2 INET6) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (64, 'a ', 'ffff::ffff')",
     {"STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES", false, false,
      "SET character_set_results = latin1"},
     false,
     "read - last; delete; add 1000; modify"},
    // Seed 24: an add after a record deleted and written again copies the
    // record the program holds.
    {"CREATE TABLE w (rid INT NOT NULL, c1 ENUM('zeta','alpha','Beta',''), c2 DATE, c3 "
     "VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_nopad_ci, KEY (c1)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (19, 'beta', '1000-01-01', '')",
     {"", false, false, ""},
     false,
     "read - first; delete; set 2 T:323032332D30322D3239; modify; add 1002"},
    // Seed 27: a key the server cut names its row by what it stores.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET big5 COLLATE "
     "big5_chinese_ci, c2 UUID, c3 INET6, UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (63, '\344\272\272', "
     "'00000000-0000-0000-0000-000000000000', 'ffff::ffff')",
     {"ERROR_FOR_DIVISION_BY_ZERO", false, true, ""},
     false,
     "read c1 first; set 1 T:78787878787878787878787878787878787878787878787878; modify; set 2 "
     "N; modify"},
    // A key character big5 lacks, stored as '?': the server refuses to
    // compare the text written with the column (1267).
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET big5 COLLATE "
     "big5_chinese_ci, c2 UUID, c3 INET6, UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (63, '\344\272\272', "
     "'00000000-0000-0000-0000-000000000000', 'ffff::ffff')",
     {"ERROR_FOR_DIVISION_BY_ZERO", false, true, ""},
     false,
     "read c1 first; set 1 T:C3A962; modify; set 2 N; modify"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARBINARY(16), c2 VARCHAR(20) CHARACTER SET utf8mb4 "
     "COLLATE utf8mb4_general_ci, c3 YEAR, c4 UUID, KEY kc (c1, c2 DESC)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3, c4) VALUES (17, X'6120', 'A', 2000, "
     "'ffffffff-ffff-ffff-ffff-ffffffffffff')",
     {"NO_BACKSLASH_ESCAPES", false, true, ""},
     false,
     "read - first; set 2 T:78787878787878787878787878787878787878787878787878; delete; modify"},
    // Seed 37: a text holding a zero character without backslash escapes.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET latin1 COLLATE "
     "latin1_swedish_ci, c2 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, c3 "
     "ENUM('zeta','alpha','Beta',''), UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (22, 'a ', 'x', 'beta')",
     {"STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES", true, true, ""},
     false,
     "read - first; set 1 T:610062; add 1000"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 TIME(3), c2 FLOAT) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (51, '12:34:56.78', 0.1)",
     {"", false, false, ""},
     false,
     "read - first; add 1000; add 1001"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 YEAR) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (38, 2155)",
     {"", false, true, ""},
     false,
     "read - first; set 1 I:1900; add 1000; add 1001"},
    // Seed 48: an add copies a FLOAT as stored, not its six digits shown.
    {"CREATE TABLE w (rid INT NOT NULL, c1 FLOAT) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (5, 0.10000001)",
     {"", false, false, ""},
     false,
     "read - first; add 1000"},
    // A record deleted and written again (a modify, an add) is the row
    // deleted: a big5 text with Unicode off (seed 9 of the whole matrix), a
    // FLOAT beyond its shown digits (seed 63).
    {"CREATE TABLE w (rid INT NOT NULL, c1 BIGINT UNSIGNED, c2 BIT(8), c3 VARCHAR(20) CHARACTER "
     "SET big5 COLLATE big5_chinese_ci, KEY kc (c1, c2 DESC)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (29, 18446744073709551615, b'10000000', "
     "'\345\244\247')",
     {"STRICT_ALL_TABLES", false, true, "SET NAMES big5"},
     true,
     "read - last; delete; modify"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 FLOAT, c2 VARCHAR(20) CHARACTER SET big5 COLLATE "
     "big5_chinese_ci, c3 DATETIME(6), c4 VARBINARY(16), KEY kc (c1, c2 DESC)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3, c4) VALUES (4, 123456.71, 'A', "
     "'2024-10-27 02:30:00.500001', X'6120')",
     {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION",
      true, true, ""},
     false,
     "read - first; delete; add 1001"},
    // Written by hand: a record deleted and then added copies a TIMESTAMP
    // of the hour the clocks go back by its instant (no row holds it).
    {"CREATE TABLE w (rid INT NOT NULL, c1 TIME(3), c2 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_general_nopad_ci, c3 TIMESTAMP(6) NULL DEFAULT NULL, KEY kc (c1, c2 DESC)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (40, NULL, '', '2024-10-27 01:30:00')",
     {"", true, true, ""},
     false,
     "read kc first; delete; add 1000"},
    // Seed 3294: with Unicode off, two big5 keys both read '?'; the add
    // copies the key of the row read (a duplicate, as for the twin).
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET big5 COLLATE "
     "big5_chinese_ci, c2 ENUM('zeta','alpha','Beta',''), UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (26, '\344\272\272', NULL), (28, "
     "'\345\244\247', '')",
     {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION",
      false, true, ""},
     true,
     "read c1 last; add 1000"},
    // Seed 273 (shrunk by hand): after a modify the record holds a YEAR as
    // the date of the year's first day; a strict mode refuses that date in
    // a YEAR (1265).
    {"CREATE TABLE w (rid INT NOT NULL, c1 YEAR, c2 DOUBLE) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (12, 2000, 1.7976931348623157e308)",
     {"STRICT_ALL_TABLES", false, false, ""},
     true,
     "read - first; set 2 R:-2.2250738585072014e-308; modify; add 1000"},
    // Seed 8295: after a modify stored a NULL as '' in a NOT NULL column,
    // an add copies the value stored, not the NULL set.
    {"CREATE TABLE w (rid INT NOT NULL, c1 BLOB NOT NULL, c2 TIMESTAMP(6) NULL DEFAULT NULL, c3 "
     "DECIMAL(12,3), PRIMARY KEY (c1(8))) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (57, X'FF', NULL, 0)",
     {"ERROR_FOR_DIVISION_BY_ZERO", false, true, "SET NAMES big5"},
     false,
     "read - first; set 1 N; modify; add 1003"},
    // Seed 55: a FLOAT set to the six digits it shows (0.1 for a stored
    // 0.1000001) is not written, as a record written back whole is not.
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, c2 BINARY(4), c3 FLOAT, UNIQUE KEY (c1)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (19, NULL, X'00', 0.1000001), (25, NULL, "
     "X'00', 0.1000001)",
     {"STRICT_ALL_TABLES", true, false, "SET NAMES latin1"},
     false,
     "read c1 first; read c1 next; set 3 R:0.1; modify"},
    // Seed 254: after a modify the record reads a latin1 text in the
    // conversation's code page, not as 8-bit bytes of another.
    {"CREATE TABLE w (rid INT NOT NULL, c1 DECIMAL(12,3), c2 DOUBLE, c3 VARCHAR(20) CHARACTER SET "
     "latin1 COLLATE latin1_swedish_ci, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (46, -0.001, 0.1, '\303\274')",
     {"", false, false, "SET NAMES latin1"},
     false,
     "read c1 last; set 0 I:1000; modify; add 1001"},
    // Seed 216: after an add, a table without a unique key names the row by
    // what the server stored (a BIT compares otherwise than written).
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_uca1400_ai_ci, c2 BIT(8), KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (22, 'f', b'11111111')",
     {"", false, true, ""},
     true,
     "read c1 last; add 1001; delete"},
    // After a modify, a read along another key finds the record by what the
    // server holds of it.
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, c2 INT, c3 INT, KEY kc (c1, c2 DESC)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (1, 1, 1, 1), (2, 2, 2, 2), (3, 3, 3, 3)",
     {"", false, false, ""},
     false,
     "read - last; set 3 I:5; modify; read kc next"},
    // Seed 431: after a delete, a read along another key goes on from the
    // place the row had in that key's order.
    {"CREATE TABLE w (rid INT NOT NULL, c1 INET6, c2 GEOMETRY, UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (58, 'ffff::ffff', ST_GeomFromText('POINT(1 1)'))",
     {"NO_BACKSLASH_ESCAPES", false, false, "SET NAMES big5"},
     false,
     "read - last; delete; read c1 next"},
    // Seed 376 (55): a row deleted is no longer read along a key whose rows
    // were read before the delete.
    {"CREATE TABLE w (rid INT NOT NULL, c1 BLOB, c2 DATETIME(6), c3 BLOB, KEY (c1(8))) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (48, X'00', NULL, X'000000000000000002'), "
     "(49, X'000000000000000002', '2024-10-27 02:30:00.500001', X'0000000000000000')",
     {"STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES", true, false, ""},
     false,
     "read c1 first; read c1 next; read - first; delete; read c1 previous"},
    // Seed 157: a delete rolled back leaves the record its row again; a
    // modify writes no second copy of it.
    {"CREATE TABLE w (rid INT NOT NULL, c1 DATE, c2 DOUBLE, c3 VARCHAR(20) CHARACTER SET utf8mb4 "
     "COLLATE utf8mb4_uca1400_ai_ci, c4 INET6, KEY kc (c1, c2 DESC)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3, c4) VALUES (62, '2024-02-29', 1e-300, '\303\251', "
     "'::ffff:1.2.3.4')",
     {"STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES", false, false, ""},
     true,
     "read kc first; begin; delete; rollback; modify; add 1001"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 CHAR(6) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_unicode_ci, c2 VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_bin, c3 TIME(3), "
     "c4 INET6, KEY kc (c1, c2 DESC)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3, c4) VALUES (27, 'A', 'b', '-00:00:00.001', '::')",
     {"", false, true, ""},
     false,
     "read kc first; set 2 T:78; modify; add 1001"},
    // Seed 91 (shrunk by hand): after a modify, an add copies a DATETIME(6)
    // with its microseconds, in a conversation init_connect made latin1.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET latin1 COLLATE "
     "latin1_swedish_ci, c2 DATETIME(6), c3 TIMESTAMP(6) NULL DEFAULT NULL) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (5, 'a', '2024-10-27 02:30:00.500001', "
     "'2024-02-29 23:59:59.999999')",
     {"", false, false, "SET NAMES latin1"},
     false,
     "read - first; set 1 T:62; modify; add 1001"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 DECIMAL(12,3), c2 BIGINT UNSIGNED, c3 BIGINT "
     "UNSIGNED, UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (9, 0, 9223372036854775808, "
     "9223372036854775808), (10, NULL, 18446744073709551615, 1)",
     {"ERROR_FOR_DIVISION_BY_ZERO", true, false, "SET NAMES latin1"},
     false,
     "read c1 last; begin; set 1 T:2D3939393939393939392E393939; modify; read c1 first; "
     "rollback; read c1 next; set 3 T:39323233333732303336383534373735383038; modify"},
    // Written by hand: the same record deleted and written again by a
    // modify, the rows of both instants of the repeated hour present.
    {"CREATE TABLE w (rid INT NOT NULL, c1 TIMESTAMP(6) NULL DEFAULT NULL, c2 DATETIME DEFAULT "
     "NOW(), KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (40, '2024-10-27 01:30:00', '2024-10-27 "
     "02:30:00'), (41, '2024-10-27 00:30:00.5', NULL)",
     {"", true, true, ""},
     false,
     "read c1 last; delete; modify; add 1000; set 1 N; modify; read c1 first; add 1001"},
    // Seed 823 (whole matrix, found again on seed 3294's table by hand):
    // with Unicode off two big5 keys read '?'; a delete of either is
    // named by every column, then by its key's stored bytes.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET big5 COLLATE "
     "big5_chinese_ci, c2 ENUM('zeta','alpha','Beta',''), UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (26, '\344\272\272', NULL), (28, "
     "'\345\244\247', '')",
     {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION",
      false, true, ""},
     true,
     "read c1 last; set 0 I:1000; modify; delete; read c1 first; delete"},
    // Written by hand: after a modify, a FLOAT set back to the digits it
    // was first read as, or a text the conversation lacks set back to the
    // '?' it was first read as, is written (the record shows the value the
    // modify wrote), with and without a key.
    {"CREATE TABLE w (rid INT NOT NULL, c1 FLOAT, PRIMARY KEY (rid)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (1, 0.1)",
     {"", false, false, ""},
     false,
     "read - first; set 1 R:123456.7; modify; set 1 R:0.1; modify"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 FLOAT) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (1, 0.1)",
     {"", false, false, ""},
     false,
     "read - first; set 1 R:123456.7; modify; set 1 R:0.1; modify"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET big5 COLLATE "
     "big5_chinese_ci, PRIMARY KEY (rid)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (1, '\345\244\247')",
     {"", false, false, ""},
     true,
     "read - first; set 1 T:78; modify; set 1 T:3F; modify"},
    // Seed 55 (whole matrix): after a modify and a delete, a read along a key
    // whose rows were read before does not read the row deleted again.
    {"CREATE TABLE w (rid INT NOT NULL, c1 BLOB, c2 DECIMAL(65,30), c3 CHAR(6) CHARACTER SET "
     "utf8mb4 COLLATE utf8mb4_unicode_ci, UNIQUE KEY (c1(8))) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (1, X'00', 0.000000000000000000000000000001, "
     "'a'), (2, X'000000000000000001', 0.000000000000000000000000000001, ''), (3, "
     "X'000000000000000001', -99999999999999999999999999999999999.999999999999999999999999999999, "
     "'a'), (4, NULL, 99999999999999999999999999999999999.999999999999999999999999999999, 'a ')",
     {"STRICT_ALL_TABLES", true, false, "SET NAMES latin1"},
     true,
     "read c1 first; read c1 next; read - first; set 2 "
     "T:2D302E30303030303030303030303030303030303030303030303030303030303135; modify; delete; "
     "read c1 previous"},
    // Seed 264: with Unicode off, after modifies an add copies a key holding
    // a zero character ('a\0b') whole.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_uca1400_ai_ci NOT NULL, c2 TIME(3), PRIMARY KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (1, 'f', '25:00:00'), (2, 'f', '25:00:00'), (3, "
     "'f', '-00:00:00.001'), (4, 'e ', NULL), (5, 'E', '00:00:00'), (6, 'f', '00:00:00'), (7, "
     "'E', '12:34:56.789'), (8, '\303\251', '25:00:00'), (9, 'e', '12:34:56.789'), (10, 'e', "
     "'-00:00:00.001'), (11, 'e ', '-838:59:59')",
     {"STRICT_ALL_TABLES", false, false, "SET NAMES big5"},
     true,
     "read - last; read - previous; set 2 T:31323A33343A35362E37383934; read - next; set 1 "
     "T:610062; delete; add 1004; add 1005; read - next; set 2 T:2D3833383A35393A3539; modify; "
     "modify; modify; add 1007"},
    // Seed 40416: two FLOAT keys shown alike (0.1) name no one row; the
    // delete is refused, as for the twin.
    {"CREATE TABLE w (rid INT NOT NULL, c1 FLOAT NOT NULL, c2 VARBINARY(16), PRIMARY KEY (c1)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (9, 0.1000001, X'41'), (12, 0.10000001, X'FF')",
     {"ERROR_FOR_DIVISION_BY_ZERO", false, false, ""},
     false,
     "read c1 last; read c1 previous; delete"},
    // Seed 40461: after a rollback, a walk back from a record the rollback
    // removed, then forward, does not read that record again.
    {"CREATE TABLE w (rid INT NOT NULL, c1 DATETIME(6)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (50, '1000-01-01 00:00:00')",
     {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION",
      false, false, ""},
     true,
     "read - first; begin; add 1001; read - last; rollback; read - previous; read - next"},
    // Seed 40281: after a modify, a read along a TIMESTAMP key whose value
    // is in the hour the clocks repeat (the later instant) goes on from it.
    {"CREATE TABLE w (rid INT NOT NULL, c1 TIMESTAMP(6) NULL DEFAULT NULL, c2 DOUBLE, c3 TEXT "
     "CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci, UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (62, '2024-10-27 01:30:00', 0.1, 'abcdef')",
     {"STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES", false, true, "SET character_set_results = latin1"},
     false,
     "read - last; set 0 I:1005; modify; read c1 previous"},
    // Seed 40597: a record modified after a read in the table's order, then a
    // read along a key read before: the next modify reaches its row.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_general_ci, c2 JSON, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (42, '\303\241', '{\"a\":1}'), (43, 'A', "
     "'{\"a\":1}')",
     {"ERROR_FOR_DIVISION_BY_ZERO", false, true, "SET NAMES big5"},
     false,
     "read c1 first; read - next; set 1 T:6162; modify; read c1 next; set 2 N; modify"},
    // Seeds 40113 and 40382: a key text stored with '?' for a character its
    // column lacks, by a record deleted and written again or by an add
    // (Unicode off), the server refusing to compare the text written with
    // it: the record stands on its row, and the next modify reaches it.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET latin1 COLLATE "
     "latin1_swedish_ci, c2 TIMESTAMP(6) NULL DEFAULT NULL, UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (36, 'a ', '2024-10-27 01:30:00')",
     {"ERROR_FOR_DIVISION_BY_ZERO", true, false, "SET character_set_results = latin1"},
     false,
     "read c1 first; delete; set 1 T:E4B880; modify; set 2 DT:2024-10-27T01:30:00.000; modify"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET big5 COLLATE "
     "big5_chinese_ci, c2 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci, c3 "
     "TIMESTAMP(6) NULL DEFAULT NULL, c4 BIT(8), KEY kc (c1, c2 DESC)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3, c4) VALUES (28, NULL, NULL, '2024-03-31 "
     "01:59:59.999999', b'0')",
     {"ERROR_FOR_DIVISION_BY_ZERO", false, false, "SET NAMES big5"},
     true,
     "read kc first; set 1 T:C3A1; add 1001; set 2 T:22; modify"},
    // Seed 41008: after modifies of a BIGINT UNSIGNED and of a key the
    // server cuts, and an add refused as a duplicate, the next modify
    // finds the row.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET big5 COLLATE big5_chinese_ci "
     "NOT NULL, c2 VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_swedish_ci, c3 BIGINT "
     "UNSIGNED, PRIMARY KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (47, '\344\270\200', NULL, "
     "18446744073709551615)",
     {"ERROR_FOR_DIVISION_BY_ZERO", false, true, "SET NAMES latin1"},
     false,
     "read c1 first; set 3 U:18446744073709551615; modify; read c1 first; set 3 N; modify; set 1 "
     "T:78787878787878787878787878787878787878787878787878; modify; add 1004; modify"},
    // Seed 41824: after a modify of a record read in the table's order, a
    // read along the primary key goes on from it (found by its key).
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT NOT NULL, c2 BINARY(4), PRIMARY KEY (c1)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (8, 42, X'00000000')",
     {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION",
      false, false, ""},
     false,
     "read - last; set 0 I:1004; modify; read c1 next"},
    // Seed 40881: a NULL a modify stored as the key's zero date (not
    // strict), the record deleted: the add copies the zero date.
    {"CREATE TABLE w (rid INT NOT NULL, c1 DATETIME(6) NOT NULL, c2 VARCHAR(20) CHARACTER SET "
     "utf8mb4 COLLATE utf8mb4_bin, c3 DECIMAL(65,30), PRIMARY KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (42, '1000-01-01 00:00:00', '\303\241', "
     "99999999999999999999999999999999999.999999999999999999999999999999)",
     {"ERROR_FOR_DIVISION_BY_ZERO", false, false, ""},
     true,
     "read - first; set 1 N; modify; delete; add 1005"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET big5 COLLATE "
     "big5_chinese_ci, c2 VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_swedish_ci, c3 "
     "VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (46, NULL, 'a ', '\303\241'), (47, NULL, "
     "'\303\274', '')",
     {"STRICT_ALL_TABLES", false, true, ""},
     false,
     "read c1 first; add 1003; read - next; read - next; set 3 T:6120; modify; read c1 next; add "
     "1005"},
    // Seed 42659: with Unicode off two big5 keys both read '?': the modify
    // is refused, as for the twin.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET big5 COLLATE big5_chinese_ci "
     "NOT NULL, c2 SET('z','a','m'), PRIMARY KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (53, '\344\270\201', 'a,z'), (54, "
     "'\344\270\200', '')",
     {"ERROR_FOR_DIVISION_BY_ZERO", false, true, "SET character_set_results = latin1"},
     true,
     "read - last; set 0 I:1003; modify"},
    // Seed 43288: after a modify, an add copies a DECIMAL(65,30) at its
    // limit whole (the record holds a double), not out of range (1264).
    {"CREATE TABLE w (rid INT NOT NULL, c1 BLOB NOT NULL, c2 DECIMAL(65,30), PRIMARY KEY "
     "(c1(8))) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (1, X'00', NULL), (2, X'000000000000000001', "
     "-99999999999999999999999999999999999.999999999999999999999999999999), (3, X'', "
     "18446744073709551616)",
     {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION",
      true, false, "SET NAMES latin1"},
     false,
     "read c1 first; read c1 next; read c1 next; add 1003; modify; add 1004"},
    // Seed 44824: a row modified before a transaction rolled back, walked
    // back to over the rows held, shows the values written: an add copies
    // them.
    {"CREATE TABLE w (rid INT NOT NULL, c1 DATE, c2 DOUBLE, c3 FLOAT, UNIQUE KEY (c1)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (51, NULL, NULL, 0), (52, '1970-01-01', 0.3, "
     "0)",
     {"STRICT_ALL_TABLES", false, false, ""},
     false,
     "read c1 first; set 2 R:1e-300; modify; begin; rollback; read c1 next; read c1 previous; "
     "add 1001"},
    // Seed 41466: after a modify, an add (or a delete and a modify) copies
    // a text holding a zero character whole, not cut at it.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_general_ci, c2 DATE, c3 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, KEY "
     "kc (c1, c2 DESC)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (7, NULL, '9999-12-31', 'a\\0b')",
     {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION",
      true, true, "SET NAMES big5"},
     true,
     "read kc first; set 1 T:C3A1; modify; add 1001"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_general_ci, c2 DATE, c3 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, KEY "
     "kc (c1, c2 DESC)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (7, NULL, '9999-12-31', 'a\\0b')",
     {"", false, false, ""},
     false,
     "read kc first; set 1 T:C3A1; modify; add 1001; read kc first; delete; modify"},
    // Seed 20261: after a delete, a read along a key ordered on a FLOAT goes
    // on from the place of the row gone (named by its stored value).
    {"CREATE TABLE w (rid INT NOT NULL, c1 FLOAT NOT NULL, c2 DECIMAL(65,30), c3 JSON, PRIMARY "
     "KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (49, 0, 1, '\"\\\\u00e9\"')",
     {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION",
      false, false, ""},
     false,
     "read - first; delete; read c1 next"},
    // Seed 853: with Unicode off, after a modify of a JSON, a read along a
    // SET key goes on from the record.
    {"CREATE TABLE w (rid INT NOT NULL, c1 SET('z','a','m') NOT NULL, c2 JSON, PRIMARY KEY (c1)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (7, 'z', NULL)",
     {"STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES", false, true, ""},
     true,
     "read - first; set 2 T:225C753030653922; modify; read c1 previous"},
    // Seed 778: with Unicode off, a delete rolled back of a row whose text
    // is shown '?' leaves the record its row again.
    {"CREATE TABLE w (rid INT NOT NULL, c1 DECIMAL(12,3), c2 VARCHAR(20) CHARACTER SET utf8mb4 "
     "COLLATE utf8mb4_bin, c3 JSON, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (30, NULL, '\360\237\230\200', '{}'), "
     "(31, 0.001, 'a', '{\"a\":1}')",
     {"STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES", false, false, ""},
     true,
     "begin; read c1 first; delete; rollback; modify"},
    // Seed 1182 (rows shortened by hand): after two modifies, the second
    // setting the nullable unique key to NULL, a delete finds the row.
    {"CREATE TABLE w (rid INT NOT NULL, c1 BIGINT UNSIGNED, c2 YEAR, c3 VARCHAR(1100) CHARACTER "
     "SET latin1 COLLATE latin1_bin, UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (1, 0, 1999, 'b'), "
     "(2, 18446744073709551615, 0, 'a')",
     {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION",
      false, true, ""},
     false,
     "read c1 first; read c1 next; set 2 T:3939; modify; set 1 N; modify; delete"},
    // Seed 1057: with Unicode off, a delete of a row whose big5 key shows '?'
    // reaches its row.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET big5 COLLATE big5_chinese_ci "
     "NOT NULL, c2 DOUBLE, PRIMARY KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (51, '\344\270\201', -2.2250738585072014e-308), "
     "(52, '\344\270\200', 0), (53, 'a', 1e-300), (57, 'A', 0.30000000000000004)",
     {"STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES", true, false, ""},
     true,
     "read c1 last; delete"},
    // Seed 50218 (rows shortened by hand): an ENUM holding the empty
    // error value (a text outside its list, stored outside a strict mode)
    // beside a row holding the list's own '' member.
    {"CREATE TABLE w (rid INT NOT NULL, c1 ENUM('zeta','alpha','Beta',''), c2 INT, UNIQUE KEY "
     "(c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (36, '', 7), (37, 'nope', 8)",
     {"", false, false, ""},
     false,
     "read c1 first; set 2 I:9; modify"},
    // Seed 50113 (table made plain by hand): in a table without a unique
    // key, a record modified and then deleted in a transaction rolled back.
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, c2 INT) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (33, 1, 2)",
     {"", false, false, ""},
     false,
     "read - first; set 2 I:3; modify; begin; delete; rollback; delete"},
    // Seed 50288 (value and settings made plain by hand): a delete of a
    // record with a FLOAT primary key, rolled back.
    {"CREATE TABLE w (rid INT NOT NULL, c1 FLOAT NOT NULL, c2 INT, PRIMARY KEY (c1)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (29, 0.5, 1)",
     {"", false, false, ""},
     false,
     "begin; read c1 first; delete; rollback; modify"},
    // Seed 50081 (table made plain by hand): the FLOAT is no key's, but the
    // table has no unique key.
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, c2 FLOAT, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (6, 5, 0.5)",
     {"STRICT_ALL_TABLES", false, false, ""},
     false,
     "read - first; delete; read c1 next"},
    // Seed 46858 (table made plain by hand): in a table without a unique
    // key, a modify in a transaction rolled back, the record walked away
    // from and back to.
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, c2 INT) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (34, 1, 1), (35, 2, 2)",
     {"", false, false, ""},
     false,
     "begin; read - first; set 1 I:5; modify; rollback; read - next; read - previous; delete"},
    // Seed 50828 (table and steps made plain by hand): a YEAR modified
    // through a read in the table's order (other types pass).
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, c2 YEAR, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (27, 1, 1901), (34, 2, 1999)",
     {"", false, false, ""},
     false,
     "read c1 first; read - last; set 2 I:2000; modify; read c1 next; add 1001"},
    // Seed 47313 (table made plain by hand): in a table without a unique
    // key, a row deleted before a transaction that is rolled back.
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (34, 1), (35, 1)",
     {"", false, false, ""},
     false,
     "read - first; delete; begin; read - next; rollback; read - previous"},
    // Seed 51350 (table made plain by hand): a key changed by a modify, the
    // record walked away from and back to along that key, then deleted.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20), c2 INT, UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (12, 'A', 1), (13, 'B', 2)",
     {"", false, false, ""},
     false,
     "read c1 last; set 1 T:30; modify; read c1 previous; read c1 next; delete; add 1000"},
    // Written by hand: savepoints and nested levels, rolled back to and
    // released, with the walk counted after them (a table with a key of
    // its own, so no walk fault of a table without one meddles).
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, c2 INT, PRIMARY KEY (rid), KEY (c1)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (1, 1, 1), (2, 2, 2), (3, 3, 3)",
     {"", false, false, ""},
     false,
     "begin; read c1 first; set 2 I:7; modify; savepoint 1; delete; nest; read c1 last; set 1 "
     "I:0; modify; undo; census; read c1 first; back 1; census; nest; add 1001; release; "
     "savepoint 2; read c1 next; delete; back 2; census; commit; census"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (1, 1), (2, 2)",
     {"", false, false, ""},
     false,
     "begin; read - first; set 1 I:5; modify; savepoint 1; set 1 I:6; modify; back 1; census"},
    // Seed 4 (census added): in the table's own order, after two adds, the
    // walk on read its row again (8 8 1001 1002): the second add closed the
    // rows the walk held.
    {"CREATE TABLE w (rid INT NOT NULL, c1 DOUBLE, c2 YEAR, c3 VARCHAR(20) CHARACTER SET "
     "utf8mb4 COLLATE utf8mb4_bin, c4 BIGINT UNSIGNED, KEY kc (c1, c2 DESC)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3, c4) VALUES (8, 1e-300, 1901, 'a ', "
     "9223372036854775807)",
     {"STRICT_ALL_TABLES", true, false, "SET NAMES latin1"},
     false,
     "read - first; add 1001; add 1002; census"},
    // Seed 5 (census added): in the table's own order the walk on goes on
    // from the row read before the add, over the rows it holds.
    {"CREATE TABLE w (rid INT NOT NULL, c1 BLOB) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (54, X'0000000000000000'), (55, "
     "X'0000000000000000')",
     {"NO_BACKSLASH_ESCAPES", false, true, ""},
     true,
     "read - first; add 1001; census"},
    // Seeds 89, 138 and 29 (shrunk, tables made plain by hand): along a
    // key, the walk on goes on from the row read before the add (after a
    // rollback it reads on from the server, the row added among the rows).
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (48, 5)",
     {"", false, false, ""},
     false,
     "read c1 last; set 1 N; add 1002; census"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (17, NULL), (18, NULL), (19, 1)",
     {"", false, false, ""},
     false,
     "begin; read c1 first; rollback; add 1003; census"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (9, 1), (10, 2)",
     {"", false, false, ""},
     false,
     "read c1 first; set 1 I:3; add 1001; read c1 next; census"},
    // Seed 55904 (table made plain by hand): a table without a unique key
    // holding a GEOMETRY, walked along a key that does not tell its rows
    // apart, a rollback with nothing written.
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, c2 GEOMETRY, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (3, NULL, ST_GeomFromText('POINT(1 1)')), (5, "
     "NULL, ST_GeomFromText('POINT(0 0)')), (1, 0, NULL)",
     {"", false, false, ""},
     false,
     "begin; read c1 first; rollback; census"},
    // Seed 56062 (table made plain by hand): in a table without a usable
    // unique key, a record modified in a transaction, walked away from and
    // back to, then a nested level rolled back with nothing written in it:
    // an add copies the value as the modify left it.
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, c2 INT, UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (15, NULL, 1), (16, NULL, 2)",
     {"", false, false, ""},
     false,
     "begin; read c1 first; set 2 I:7; modify; read c1 next; read c1 previous; nest; undo; add "
     "1001"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, c2 INT, UNIQUE KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (15, NULL, 1), (16, NULL, 2)",
     {"", false, false, ""},
     false,
     "begin; read c1 first; set 2 I:7; modify; read c1 next; read c1 previous; savepoint 1; "
     "back 1; add 1001"},
    // Seeds 55454, 55466 (tables made plain by hand): in the table's own
    // order, after an add, a modify (sending nothing) or a second add
    // (seed 4) closed the rows the walk held: it started again from the
    // first row (along a key it did not).
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (57, 1)",
     {"", false, false, ""},
     false,
     "read - first; add 1003; modify; census"},
    // Seed 41 (as the check printed it): a record deleted and written again
    // by a modify, after a rollback to a savepoint took an add back, was
    // refused as the add taken back.
    {"CREATE TABLE w (rid INT NOT NULL, c1 YEAR) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (38, 2155)",
     {"", false, true, ""}, false,
     "begin; savepoint 1; read - first; add 1000; back 1; read - last; delete; modify; delete"},
    // Seed 57674 (as the check printed it): as seed 55904, in the table's own order.
    {"CREATE TABLE w (rid INT NOT NULL, c1 FLOAT, c2 VARCHAR(20) CHARACTER SET big5 COLLATE big5_chinese_ci, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (1, NULL, '\345\244\247'), (2, 0.1000001, 'a'), (3, 0, 'z'), (4, 123456.7, '\344\272\272'), (5, 0.10000001, '\344\270\200'), (6, 123456.7, '\344\272\272'), (7, -0, NULL), (8, NULL, '\345\244\247'), (9, 0.1000001, '\344\272\272'), (10, 0.1000001, '\344\272\272'), (11, 0.1000001, '\344\272\272'), (12, 0.1000001, '\344\272\272'), (13, 0.10000001, 'z'), (14, 0.1, '\344\270\200'), (15, 123456.7, NULL), (16, NULL, '\345\244\247'), (17, 0.10000001, '\344\272\272'), (18, 1.17549e-38, '\344\270\200'), (19, 123456.7, '\344\270\200'), (20, 3.4e38, '\345\244\247'), (21, NULL, 'a'), (22, NULL, '\344\270\200'), (23, NULL, NULL), (24, -0, 'a'), (25, NULL, 'a'), (26, 3.4e38, '\344\272\272'), (27, 0, 'A'), (28, 1.17549e-38, '\344\272\272'), (29, 123456.7, '\344\270\201'), (30, 123456.7, '\344\270\201'), (31, -0, NULL), (32, -0, NULL), (33, 123456.71, '\344\272\272'), (34, 0.10000001, '\344\272\272'), (35, 0.1000001, NULL), (36, 0.10000001, 'A'), (37, 0.1, 'a'), (38, 123456.7, 'z'), (39, 123456.71, NULL)",
     {"STRICT_ALL_TABLES", true, false, "SET character_set_results = latin1"}, true,
     "begin; nest; read - first; nest; undo; undo; census"},
    // Seed 58540 (as the check printed it): after a record modified, walked
    // away from and back to, an add copies a TIME past a day.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, c2 BINARY(4), c3 TIME(3), KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (1, '\303\241', NULL, NULL), (2, '\303\241', NULL, NULL), (3, '\303\241', NULL, NULL), (4, 'b', X'41', '12:34:56.78'), (5, 'A', NULL, '12:34:56.789'), (6, 'a ', X'', '-838:59:59'), (7, '', X'61', '00:00:00'), (8, NULL, X'FFFFFFFF', NULL), (9, 'b', X'41', '25:00:00'), (10, NULL, X'00', '25:00:00'), (11, 'a', X'FFFFFFFF', '12:34:56.78'), (12, '', X'41', NULL), (13, 'a ', X'41', '-838:59:59'), (14, NULL, X'FFFFFFFF', '838:59:59'), (15, '', X'61', '25:00:00')",
     {"NO_BACKSLASH_ESCAPES", false, false, ""}, true,
     "read - first; delete; read - first; modify; modify; set 1 T:6120; modify; set 1 T:C3A1; read - next; read - previous; add 1002"},
    // Written by hand: a unique key whose values differ only past the bytes
    // the server sorts on: the walk's order ties them.
    {kTiedLongKeyTable,
     kTiedLongKeyRows,
     {"", false, false, ""},
     false,
     "read c1 last; census"},
    // Seed 58658 (table made plain by hand): an add rolled back, then
    // another record deleted and written again by a modify: its next
    // modify (or delete) writes that row.
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, PRIMARY KEY (rid)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (1, 1)",
     {"", false, false, ""},
     false,
     "begin; read - first; add 1000; rollback; read - first; delete; modify; modify"},
    // Seed 58788 (table made plain by hand): a unique key whose values
    // differ only past the bytes the server sorts on, so that its order
    // does not tell the rows apart; a rollback with nothing left written.
    {kTiedLongKeyTable,
     kTiedLongKeyRows,
     {"", false, false, ""},
     false,
     "begin; read - first; delete; read c1 first; rollback; census"},
    {kTiedLongKeyTable,
     kTiedLongKeyRows,
     {"", false, false, ""},
     false,
     "begin; read - first; rollback; census"},
    // Seed 59508 (table made plain by hand): along an ENUM whose list holds
    // '' (its order is read whole, not gone on from by value), a rollback
    // with nothing written.
    {"CREATE TABLE w (rid INT NOT NULL, c1 ENUM('zeta','alpha','Beta',''), PRIMARY KEY (rid), "
     "KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1) VALUES (4, ''), (5, 'alpha')",
     {"", false, false, ""},
     false,
     "begin; read c1 last; rollback; census"},
    // Seed 60512 (table made plain by hand): a FLOAT set and modified in a
    // transaction rolled back, then copied by an add: copied as the program
    // set it (as an INT item in its place is), not as the row held it
    // before the modify.
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, c2 FLOAT, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (1, 1, 123456.7), (2, 2, 0.5)",
     {"", false, false, ""},
     false,
     "begin; read c1 first; set 2 R:1.5; modify; rollback; add 1003"},
    // Seed 62944 (as the check printed it): a latin1 text set to a
    // character outside ASCII, modified, walked away from and back to, then
    // copied by an add.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_swedish_ci, c2 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_uca1400_ai_ci, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (1, 'y', 'e '), (2, '\303\274', 'f'), (3, '\303\274', ''), (8, NULL, 'f')",
     {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION", false, true, ""}, false,
     "read c1 first; set 1 T:C39F; modify; read c1 next; read c1 previous; set 0 I:1003; add 1004"},
    // Seeds 21, 40 and 49 (quoted_name): a column whose name begins and
    // ends with a backquote is ordered on, written and compared as itself
    // (the server knew no column c2 when the quotes were taken for the
    // name's own). The modify is written by hand on seed 40's table.
    {"CREATE TABLE w (rid INT NOT NULL, c1 DOUBLE, ```c2``` UUID, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, ```c2```) VALUES (26, 1.7976931348623157e308, "
     "'10000000-0000-0000-0000-000000000000')",
     {"STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES", false, true, "SET NAMES big5"},
     false,
     "read c1 last"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARBINARY(16), ```c2``` BIGINT UNSIGNED) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, ```c2```) VALUES (49, X'FF', 0)",
     {"", true, false, ""},
     false,
     "read - first; add 1000"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARBINARY(16), ```c2``` BIGINT UNSIGNED) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, ```c2```) VALUES (49, X'FF', 0)",
     {"", false, false, ""},
     false,
     "read - first; set 2 I:5; modify"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 INET6, ```c2``` CHAR(6) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_unicode_ci) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, ```c2```) VALUES (7, NULL, 'b')",
     {"NO_BACKSLASH_ESCAPES", false, true, ""},
     false,
     "read - first; delete"},
    // A stored query naming a column whose name holds backquotes shows
    // that column, not the one named without them.
    {"CREATE TABLE w (rid INT NOT NULL, ```c2``` INT, c2 INT) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, ```c2```, c2) VALUES (1, 20, 30)",
     {"", false, false, ""},
     false,
     "read q first; set 1 I:5; modify; census",
     nullptr,
     "SELECT rid, ```c2``` FROM w ORDER BY rid"},
    // Written by hand: a stored query showing c1 twice writes the
    // occurrence changed; both changed to different values refuse the
    // modify (error 8), which writes nothing; one set as read is no change.
    {"CREATE TABLE w (rid INT NOT NULL, c1 INT, c2 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_bin) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (1, 5, 'a'), (2, 6, 'b')",
     {"", false, false, ""},
     false,
     "read q first; set 3 I:7; modify; read q next; set 1 I:8; set 3 I:9; modify; set 3 I:8; "
     "modify; read q first; set 2 T:7A; set 1 I:7; modify; census",
     nullptr,
     "SELECT rid, c1, c2 AS a2, c1 AS b1 FROM w ORDER BY rid"},
    // Written by hand: the items of a blank record hold each column's
    // DEFAULT (one outside the BMP, one of 8-bit characters), copied by the
    // program and added as the server stores them.
    {"CREATE TABLE w (rid INT NOT NULL, d1 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin "
     "NOT NULL DEFAULT '\360\237\230\200', d2 VARCHAR(20) CHARACTER SET latin1 DEFAULT "
     "'\303\244\303\266\303\274', d3 DECIMAL(12,3) DEFAULT 1.5) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, d1, d2, d3) VALUES (1, DEFAULT, DEFAULT, DEFAULT)",
     {"", false, false, ""},
     false,
     "blank; add 1000; census",
     "a blank record's items hold a text DEFAULT in the connection's 8-bit code page: '?' "
     "for a character outside it, UTF-8 bytes stored in a latin1 column"},
    // Found on the driver of before (QG_WRITE_FORCE=stored_query, matrix
    // all, autocommit_off and query_add left out). Seed 44: a change to
    // the second occurrence of a column shown twice was dropped.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_general_nopad_ci, c2 ENUM('zeta','alpha','Beta','')) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2) VALUES (55, 'A', '')",
     {"STRICT_ALL_TABLES", false, false, ""},
     false,
     "read q first; set 3 T:22; modify",
     nullptr,
     "SELECT rid, c1, c2, c1 AS b1 FROM w ORDER BY rid"},
    // Seed 66: through a query, a delete of the later instant of the
    // repeated hour deleted the row of the earlier one, named by its text.
    {"CREATE TABLE w (rid INT NOT NULL, c1 BLOB, ts TIMESTAMP(6) NULL DEFAULT NULL, UNIQUE KEY "
     "(ts)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, ts) VALUES (9, X'00', '2024-10-27 01:30:00'), (11, X'FF', "
     "'2024-10-27 00:30:00')",
     {"ERROR_FOR_DIVISION_BY_ZERO", false, true, "SET NAMES big5"},
     true,
     "read q last; delete",
     nullptr,
     "SELECT rid, c1, ts FROM w ORDER BY ts, rid"},
    // Seeds 68 and 43 (QG_WRITE_FORCE=stored_query,fall_back): through a
    // query, the row of the later instant named by its local text: a
    // modify setting that text reached the earlier instant's row and
    // answered success; a modify of a row without its twin found none.
    {"CREATE TABLE w (rid INT NOT NULL, c1 JSON, ts TIMESTAMP(6) NOT NULL, PRIMARY KEY (ts)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, ts) VALUES (3, '{\"a\":1}', '2024-10-27 01:30:00'), (6, "
     "'[]', '2024-10-27 00:30:00')",
     {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION",
      false, true, ""},
     true,
     "read q first; set 2 DT:2024-10-27T02:30:00.000; modify",
     nullptr,
     "SELECT rid, c1, ts FROM w ORDER BY rid"},
    {"CREATE TABLE w (rid INT NOT NULL, c1 DECIMAL(12,3), d1 INT NOT NULL DEFAULT -42, ts "
     "TIMESTAMP(6) NOT NULL, PRIMARY KEY (ts)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, d1, ts) VALUES (11, NULL, 7, '2024-10-27 01:30:00')",
     {"NO_BACKSLASH_ESCAPES", false, true, "SET NAMES big5"},
     false,
     "read - last; set 2 R:1.5; modify",
     nullptr,
     "SELECT rid, c1, d1, ts, d1 AS b2 FROM w ORDER BY ts, rid"},
    // Found on this driver (QG_WRITE_FORCE=stored_query,defaults,fall_back).
    // Seed 1039: the walk along the query's name goes back onto a row
    // deleted through the walk along no key name.
    {"CREATE TABLE w (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_uca1400_ai_ci, d1 DECIMAL(12,3) DEFAULT 1.5, ts TIMESTAMP(6) NULL DEFAULT NULL) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, d1, ts) VALUES (19, 'E', NULL, '2024-10-27 01:00:00'), "
     "(20, 'e ', 0.001, '2024-10-27 01:30:00')",
     {"NO_BACKSLASH_ESCAPES", false, true, ""},
     false,
     "read q first; read q next; read - first; delete; read q previous",
     "through a stored query, a walk reads a row deleted through another walk of the file",
     "SELECT rid, c1, d1 FROM w ORDER BY rid"},
    // Seed 1066: through a query, a record whose delete a rollback took
    // back cannot be deleted again.
    {"CREATE TABLE w (rid INT NOT NULL, c1 YEAR NOT NULL, c2 TEXT CHARACTER SET utf8mb4 COLLATE "
     "utf8mb4_general_ci, d1 VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_swedish_ci DEFAULT "
     "'\303\244\303\266\303\274', ts TIMESTAMP(6) NULL DEFAULT NULL, PRIMARY KEY (c1)) "
     "ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, d1, ts) VALUES (13, 2000, 'abc', DEFAULT, "
     "'2024-10-27 00:00:00')",
     {"STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES", true, true, ""},
     false,
     "begin; read q first; delete; rollback; delete",
     "through a stored query, a delete a rollback took back leaves the record no longer existing",
     "SELECT rid, c1, c2, d1, ts FROM w ORDER BY rid"},
    // Seed 24 with the class stored_query: an add through a query copies
    // nothing of the record read.
    {"CREATE TABLE w (rid INT NOT NULL, c1 ENUM('zeta','alpha','Beta',''), c2 DATE, c3 "
     "VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_nopad_ci, KEY (c1)) ENGINE=InnoDB",
     "INSERT IGNORE INTO w (rid, c1, c2, c3) VALUES (19, 'beta', '1000-01-01', '')",
     {"", false, false, ""},
     false,
     "read - first; add 1001",
     "an add through a stored query writes only the items set, the others their DEFAULT",
     "SELECT rid, c1 AS a1, c2 FROM w ORDER BY rid"},
};


}  // namespace

std::span<const Replay> Replays() { return kReplays; }

}  // namespace qg::shape
