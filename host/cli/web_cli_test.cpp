// qghost web against the real browser engine: its messages and exit codes.
#include "host/cli/lib_dir_fixture.h"
#include "host/cli/web_cli.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/tour.h"

namespace qghost {
namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each call: its exit status, the first line of its error output, and the
// outputs it leaves. A failure leaves no output file.
TEST(WebCliTest, MessagesAndExitCodes) {
  char tmp[] = "/tmp/qg-web-cli-XXXXXX";
  ASSERT_NE(mkdtemp(tmp), nullptr);
  const std::string dir = tmp, file = dir + "/a-file", page = dir + "/page.html";
  std::ofstream(file) << "x";
  std::ofstream(page) << "<p style='font-size:40px'>page</p>";
  const std::string png = dir + "/out.png", pdf = dir + "/out.pdf";
  const std::string tmpdir = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "";
  const std::string page_url = "data:text/html,<p>x</p>";
  // A loopback port nothing listens on: a port just bound and closed.
  int closed_port = 0;
  {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size));
    closed_port = ntohs(address.sin_port);
    close(fd);
  }
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string temp;  // TMPDIR for the run, when set
    int status;
    std::string first;  // the first line of the error output begins so
    std::string said = {};                 // also in the error output
    std::vector<std::string> printed = {};  // lines of the output
    std::vector<std::string> left = {};     // outputs left
  } cases[] = {
      {"zoom nan", {"render", page_url, "--zoom", "nan"}, "", 2,
       "--zoom needs a percentage from 1 to 10000"},
      {"zoom inf", {"render", page_url, "--zoom", "inf"}, "", 2, "--zoom needs"},
      {"zoom 0", {"render", page_url, "--zoom", "0"}, "", 2, "--zoom needs"},
      {"zoom with text after it", {"render", page_url, "--zoom", "50abc"}, "", 2, "--zoom needs"},
      {"zoom in hexadecimal", {"render", page_url, "--zoom", "0x10"}, "", 2, "--zoom needs"},
      {"size with text after it", {"render", page_url, "--size", "80x60px"}, "", 2,
       "--size needs WxH, e.g. 800x600"},
      {"zoom that leaves no pixel",
       {"render", page_url, "--zoom", "1", "--size", "40x40", "--png", png}, "", 2,
       "--size and --zoom leave no pixel to write"},
      {"unknown option", {"render", page_url, "--frob"}, "", 2, "unknown option --frob"},
      {"option without its value", {"render", page_url, "--png"}, "", 2, "--png needs a file"},
      {"pdf is a render option", {"open", page_url, "--pdf", pdf}, "", 2,
       "--pdf is a render option"},
      {"render with no page", {"render", "--png", png}, "", 2, "render needs a URL or --html FILE"},
      {"open with no page", {"open"}, "", 2, "open needs a URL or --html FILE"},
      {"start with a page", {"start", page_url}, "", 2, "start takes no arguments"},
      {"no verb", {}, "", 2, "a verb is needed"},
      {"html a folder", {"render", "--html", dir, "--png", png}, "", 1,
       "cannot read " + dir + ": Is a directory"},
      {"html missing", {"render", "--html", dir + "/missing.html", "--png", png}, "", 1,
       "cannot read " + dir + "/missing.html: No such file or directory"},
      {"png a folder", {"render", page_url, "--png", dir}, "", 1,
       "cannot write " + dir + ": Is a directory"},
      {"png into a missing folder", {"render", page_url, "--png", dir + "/missing/x.png"}, "", 1,
       "cannot write " + dir + "/missing/x.png"},
      {"pdf into a missing folder", {"render", page_url, "--pdf", dir + "/missing/x.pdf"}, "", 1,
       "cannot write " + dir + "/missing/x.pdf"},
      {"TMPDIR a file", {"start"}, file, 1, "Initialize failed:", "<" + file + ">"},
      {"start", {"start"}, "", 0, ""},
      {"file not found", {"render", "file://" + dir + "/nope.html", "--png", png, "--pdf", pdf},
       "", 1, "cannot load file://" + dir + "/nope.html: net::ERR_FILE_NOT_FOUND"},
      {"refused connection", {"open", refused, "--png", png}, "", 1,
       "cannot load " + refused + ": net::ERR_CONNECTION_REFUSED"},
      {"unsafe port", {"render", "http://127.0.0.1:6000/", "--png", png}, "", 1,
       "cannot load http://127.0.0.1:6000/: net::ERR_UNSAFE_PORT"},
      {"script that throws", {"render", page_url, "--js", "null.x", "--png", png}, "", 1,
       "script failed:"},
      {"html rendered", {"render", "--html", page, "--png", png, "--pdf", pdf}, "", 0, "", "",
       {"png: 800x600 " + png, "pdf: " + pdf}, {png, pdf}},
      {"TMPDIR a folder still to make", {"render", page_url, "--png", png},
       dir + "/no/such/temp", 0, "", "", {"png: 800x600 " + png}, {png}},
      {"events only when verbose", {"open", page_url, "--verbose"}, "", 0, "event: ",
       "event: load end 200"},
      {"texts keep their NULs",
       {"open", "data:text/html,<script>ZQ.Execute('p', 'c\\u0000d')</script>", "--js",
        "'a\\u0000b'"},
       "", 0, "", "",
       {std::string("procedure call: p(\"c\0d\")\n", 25), std::string("script result: a\0b\n", 19)}},
      {"first page never loads",
       {"open", "data:text/html,<script>while (true) {}</script>"}, "", 1,
       "waiting for data:text/html,<script>while (true) {}</script> to load (at most 30 s)",
       "did not load within 30 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.temp.empty()) setenv("TMPDIR", c.temp.c_str(), 1);
    std::ostringstream out, err;
    EXPECT_EQ(RunWeb(LibDir(), c.args, out, err), c.status) << err.str();
    EXPECT_EQ(FirstLine(err.str()).rfind(c.first, 0), 0u) << err.str();
    if (!c.said.empty()) {
      EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
    }
    for (const std::string& line : c.printed) {
      EXPECT_NE(out.str().find(line), std::string::npos) << out.str();
    }
    // Results only on the output.
    EXPECT_EQ(out.str().find("event:"), std::string::npos) << out.str();
    for (const std::string& output : {png, pdf}) {
      const bool wanted = std::find(c.left.begin(), c.left.end(), output) != c.left.end();
      EXPECT_EQ(std::filesystem::exists(output), wanted) << output;
      std::filesystem::remove(output);
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().find(".qghost-"), std::string::npos)
          << entry.path();
    }
    if (tmpdir.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", tmpdir.c_str(), 1);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qghost
