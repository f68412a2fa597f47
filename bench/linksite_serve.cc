// Serves a generated link site (bench/linksite.h) on 127.0.0.1 until it is
// killed, for the million-link benchmark (bench/million.sh):
//   linksite_serve PAGES LEAVES [BROKEN_EVERY]
// prints the start address, then answers every page and leaf from memory;
// what the site does not hold is a 404.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/linksite.h"
#include "support/test_server.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: linksite_serve PAGES LEAVES [BROKEN_EVERY]\n");
    return 2;
  }
  LinkSite site;
  site.pages = std::atoi(argv[1]);
  site.leaves = std::atoi(argv[2]);
  if (argc > 3) site.brokenEvery = std::atoi(argv[3]);
  TestServer server;
  server.http().new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.http().set_keep_alive_max_count(100000);
  server.http().Get(R"(/(.*))", [site](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (!LinkSiteHolds(site, name)) {
      res.status = 404;
      res.set_content("not here\n", "text/plain");
    } else if (name[0] == 'p') {
      res.set_content(LinkSitePage(site, std::stoi(name.substr(1))), "text/html");
    } else {
      res.set_content("leaf\n", "text/plain");
    }
  });
  if (!server.Start()) return 1;
  std::printf("%s\n", server.Url("/p0.htm").c_str());
  std::fflush(stdout);
  for (;;) pause();
}
