// The verbs of qghost: one row each, with its options and usage. A verb
// that takes a new option or word has it added to its row here.
#include "host/cli/command_line.h"

// The value types of the .NET verbs, shown under each of them.
#define QG_NET_TYPES                                                                      \
  "    TYPE: BOOL UI1 UI2 UI4 UI8 I1 I2 I4 I8 CY R4 R8 DECIMAL UIX DSTRW TEXT CARA DSTRA\n" \
  "    DATEW DATEA DATETIME DUREE CARW in any letter case, or a type code; a value\n"      \
  "    without a type is TEXT\n"

namespace qghost {

const std::vector<VerbSpec>& Verbs() {
  static const std::vector<VerbSpec> verbs = {
      {"tour", nullptr, "", 0, -1, false,
       "qghost tour [MODULE...]\n"
       "    loads each module (all four by default) with the stand-in host and drives\n"
       "    it through start-up, open, notifications, queries, close and termination,\n"
       "    one line per step\n"},

      {"maria", "connect", "--socket= --host= --port= --user= --password=? --database=", 0, 5,
       false,
       "qghost maria connect (--socket PATH | --host H --port N) --user U [--password [P]]\n"
       "         [--database DB]\n"
       "       qghost maria connect SOURCE USER PASSWORD [DATABASE] [EXTENDED]\n"
       "    opens a connection, begins and commits a transaction, disconnects; without\n"
       "    --password the password comes from MYSQL_PWD, --password without a value\n"
       "    asks for it on the terminal\n"},
      {"maria", "demo", "", 0, 0, false,
       "qghost maria demo\n"
       "    starts a private MariaDB server, loads a sample table, walks it along its\n"
       "    keys and writes to it\n"},
      {"maria", "walk",
       "--socket= --host= --port= --user= --password=? --database= --table= --key= "
       "--backward --fetch= --seek=",
       0, 0, false,
       "qghost maria walk (--socket PATH | --host H --port N) --user U [--password [P]]\n"
       "         --database DB --table T --key NAME [--backward] [--fetch N] [--seek VALUE]\n"
       "    prints every record of a table along a key, one line each\n"},
      {"maria", "query",
       "--socket= --host= --port= --user= --password=? --database= --sql= --raw --name= "
       "--key= --backward --fetch=",
       0, 0, false,
       "qghost maria query (--socket PATH | --host H --port N) --user U [--password [P]]\n"
       "         --database DB --sql TEXT [--raw] [--name N] [--key NAME] [--backward]\n"
       "         [--fetch N]\n"
       "    runs a query as the host opens one in place of a table and prints its\n"
       "    records, or how many rows it changed; --raw sends the text as written\n"},

      {"net", "demo", "", 0, 0, false,
       "qghost net demo\n"
       "    the host drives a sample .NET library: an object, overloads, a property\n"
       "    and an event\n"},
      {"net", "load", "", 1, 1, false,
       "qghost net load ASSEMBLY\n"
       "    prints the assembly's strong name and how many types it has\n"},
      {"net", "find", "", 1, 1, false,
       "qghost net find FOLDER\n"
       "    lists the assemblies found in a folder tree\n"},
      {"net", "convert", "", 2, 2, false,
       "qghost net convert TYPE VALUE\n"
       "    turns a host value into its .NET form and back\n" QG_NET_TYPES},
      {"net", "call", "--new", 3, -1, false,
       "qghost net call ASSEMBLY CLASS METHOD [TYPE:VALUE...] [--new TYPE:VALUE...]\n"
       "    calls a method (on an object built with the --new values, or static)\n"
       QG_NET_TYPES},
      {"net", "get", "--new", 3, -1, false,
       "qghost net get ASSEMBLY CLASS MEMBER [--new TYPE:VALUE...]\n"
       "    reads a property or field\n" QG_NET_TYPES},
      {"net", "set", "--new", 4, -1, false,
       "qghost net set ASSEMBLY CLASS MEMBER TYPE:VALUE [--new TYPE:VALUE...]\n"
       "    assigns a property or field\n" QG_NET_TYPES},

      {"test", "play", "--select= --journal=", 2, 2, false,
       "qghost test play DIR LIST [--select TEXT] [--journal PATH]\n"
       "    plays the stored test list LIST of the folder DIR against the stand-in\n"
       "    host and prints its journal; ends with a line counting scenarios and\n"
       "    data sets played and failed, and exits 1 when any failed\n"},
      {"test", "record", "--type= --click --seconds=", 1, 1, false,
       "qghost test record OUT [--type TEXT] [--click] [--seconds N]\n"
       "    records keys and clicks in a stand-in window on $DISPLAY into OUT;\n"
       "    alone it records until Ctrl-C, with --type or --click it stops after\n"
       "    half a second without input (or after --seconds N)\n"},
      {"test", "dump", "", 1, 1, false,
       "qghost test dump FILE\n"
       "    prints a recording, one record a line\n"},
      {"test", "replay", "", 1, 1, false,
       "qghost test replay FILE\n"
       "    plays a recording's keys and clicks back on $DISPLAY\n"},
      {"test", "xvfb", "", 1, -1, true,
       "qghost test xvfb COMMAND [ARGUMENT...]\n"
       "    runs a command on a private Xvfb display\n"},

      {"web", "start", "", 0, 0, false,
       "qghost web start\n"
       "    starts and stops the browser engine and prints how long each took\n"},
      {"web", "open", "--html= --js= --png= --pdf= --size= --zoom=", 0, 1, false,
       "qghost web open (URL | --html FILE) [--js EXPR] [--png OUT]\n"
       "    opens a page (or an HTML file), runs a script, writes a picture; the\n"
       "    page's events with --verbose\n"},
      {"web", "render", "--html= --js= --png= --pdf= --size= --zoom=", 0, 1, false,
       "qghost web render (URL | --html FILE) [--js EXPR] [--png OUT] [--pdf OUT]\n"
       "         [--size WxH] [--zoom PERCENT]\n"
       "    renders a page off screen into a PNG picture and a PDF document; no\n"
       "    output is left after a failure\n"},
  };
  return verbs;
}

#undef QG_NET_TYPES

}  // namespace qghost
