// tamrel-nodes: entries as JSON (each keyword, points, every internet-flag
// form and its fallbacks), the address patterns, the history of an
// address, the SQLite database loaded twice, and the command in-process on
// bad input.
#include "nodelist/nodes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "archives.h"
#include "capture.h"
#include "frontend/nodes_command.h"
#include "nodelist_gen.h"
#include "temp_dir.h"
#if TAMREL_HAVE_SQLITE
#include <sqlite3.h>

#include "nodelist/nodes_sqlite.h"
#endif

namespace {

using tamrel::testing::capture;
using tamrel::testing::Captured;
using tamrel::testing::TempDir;

void append(void* text, const char* data, std::size_t size) { static_cast<std::string*>(text)->append(data, size); }

// Every entry of the list as JSON Lines, the list named "L".
std::string json_of(const std::string& list, long default_zone = -1) {
  struct Context {
    long zone;
    std::string json;
  } context{default_zone, {}};
  nodelist_read_memory(
      list.data(), list.size(),
      [](void* self, const nodelist_line* line) {
        auto* c = static_cast<Context*>(self);
        tamrel_node node;
        if (tamrel_nodes_describe(line, c->zone, &node) != 1) return 0;
        tamrel_nodes_find_endpoints(&node);
        tamrel_nodes_write_json(&node, "L", append, &c->json);
        return 0;
      },
      &context);
  return context.json;
}

constexpr char kHead[] = ";A Test Nodelist for Friday, December 11, 2026 -- Day number 345 : 00000\r\n"
                         "Zone,2,Zone_Two,Europe,Z_C,-Unpublished-,300,CM\r\n"
                         "Region,20,Region_20,Somewhere,R_C,-Unpublished-,300\r\n"
                         "Host,5020,Net_5020,Moscow,H_C,7-495-555-0100,9600\r\n";

// The JSON of the last entry of kHead followed by the lines given.
std::string last_json(const std::string& lines) {
  const std::string all = json_of(kHead + lines);
  const std::size_t end = all.rfind('\n', all.size() - 2);
  return all.substr(end == std::string::npos ? 0 : end + 1);
}

struct JsonCase {
  const char* lines;
  const char* json;
};

TEST(Nodes, EntriesAsJson) {
  const JsonCase cases[] = {
      {"", R"({"address":"2:5020/0","zone":2,"region":20,"net":5020,"node":0,"point":0,"keyword":"Host","name":"Net 5020","location":"Moscow","sysop":"H C","phone":"7-495-555-0100","speed":"9600","flags":[],"internet":[],"list":"L","line":4})"},
      {",1,Node_One,Moscow,Ivan_P,-Unpublished-,300,CM,XA,IBN",
       R"({"address":"2:5020/1","zone":2,"region":20,"net":5020,"node":1,"point":0,"keyword":"","name":"Node One","location":"Moscow","sysop":"Ivan P","phone":"-Unpublished-","speed":"300","flags":["CM","XA","IBN"],"internet":[],"list":"L","line":5})"},
      {"Hub,100,H,M,S,-Unpublished-,300",
       R"({"address":"2:5020/100","zone":2,"region":20,"net":5020,"node":100,"point":0,"keyword":"Hub","name":"H","location":"M","sysop":"S","phone":"-Unpublished-","speed":"300","flags":[],"internet":[],"list":"L","line":5})"},
      {"Pvt,7,P,M,S,-Unpublished-,300,INA:p.example.org,IBN",
       R"({"address":"2:5020/7","zone":2,"region":20,"net":5020,"node":7,"point":0,"keyword":"Pvt","name":"P","location":"M","sysop":"S","phone":"-Unpublished-","speed":"300","flags":["INA:p.example.org","IBN"],"internet":[{"protocol":"binkp","host":"p.example.org","port":24554}],"list":"L","line":5})"},
      {"Hold,8,H,M,S,1-2,300\r\nDown,9,D,M,S,1-2,300",
       R"({"address":"2:5020/9","zone":2,"region":20,"net":5020,"node":9,"point":0,"keyword":"Down","name":"D","location":"M","sysop":"S","phone":"1-2","speed":"300","flags":[],"internet":[],"list":"L","line":6})"},
      // Empty flag fields are no flags; a quote in one is escaped.
      {",2,N,M,S,-Unpublished-,300,CM,,X\"A,",
       R"({"address":"2:5020/2","zone":2,"region":20,"net":5020,"node":2,"point":0,"keyword":"","name":"N","location":"M","sysop":"S","phone":"-Unpublished-","speed":"300","flags":["CM","X\"A"],"internet":[],"list":"L","line":5})"},
      // A line with nothing to escape is copied field by field in blocks of
      // sixteen bytes: empty flags still dropped, fields and flags across
      // the blocks' edges, a host taken from the copy; the largest node
      // number.
      {",2,N,M,S,-Unpublished-,300,,CM,,XA,",
       R"({"address":"2:5020/2","zone":2,"region":20,"net":5020,"node":2,"point":0,"keyword":"","name":"N","location":"M","sysop":"S","phone":"-Unpublished-","speed":"300","flags":["CM","XA"],"internet":[],"list":"L","line":5})"},
      {",32767,A_system_name_of_forty_bytes_and_more_,Saint_Petersburg_Vasilievsky,Sysop_with_a_long_name,"
       "7-812-555-0100,33600,XA,CM,MO,LO,V34,V42b,IBN:binkp.example.org:24555,ITN,INA:a.example.org",
       R"({"address":"2:5020/32767","zone":2,"region":20,"net":5020,"node":32767,"point":0,"keyword":"","name":"A system name of forty bytes and more ","location":"Saint Petersburg Vasilievsky","sysop":"Sysop with a long name","phone":"7-812-555-0100","speed":"33600","flags":["XA","CM","MO","LO","V34","V42b","IBN:binkp.example.org:24555","ITN","INA:a.example.org"],"internet":[{"protocol":"binkp","host":"binkp.example.org","port":24555},{"protocol":"telnet","host":"a.example.org","port":23}],"list":"L","line":5})"},
      // A number past 32767, or none, stands for no address: nor does a
      // point's, nor the nodes of a Host line of none. The last entry is the
      // Host of kHead.
      {",32768,N,M,S,-Unpublished-,300\r\n,0,N,M,S,-Unpublished-,300\r\nBoss,2:5020/1\r\n,x,Pt,M,S,-Unpublished-,300"
       "\r\nHost,0,N,M,S,-Unpublished-,300\r\n,1,N,M,S,-Unpublished-,300",
       R"({"address":"2:5020/0","zone":2,"region":20,"net":5020,"node":0,"point":0,"keyword":"Host","name":"Net 5020","location":"Moscow","sysop":"H C","phone":"7-495-555-0100","speed":"9600","flags":[],"internet":[],"list":"L","line":4})"},
      // One byte to escape anywhere sends the whole line the slow way: UTF-8
      // kept, a byte that is none replaced, a control character escaped.
      {",4,N_\xc3\xb8\xff,Mo\x01w,S,-Unpublished-,300,U\xe2\x82\xac,,IBN:h.example.org",
       "{\"address\":\"2:5020/4\",\"zone\":2,\"region\":20,\"net\":5020,\"node\":4,\"point\":0,\"keyword\":\"\","
       "\"name\":\"N \xc3\xb8\xef\xbf\xbd\",\"location\":\"Mo\\u0001w\",\"sysop\":\"S\",\"phone\":\"-Unpublished-\","
       "\"speed\":\"300\",\"flags\":[\"U\xe2\x82\xac\",\"IBN:h.example.org\"],"
       "\"internet\":[{\"protocol\":\"binkp\",\"host\":\"h.example.org\",\"port\":24554}],\"list\":\"L\",\"line\":5}"},
      // A point under its Boss: the Boss's zone, net and node, no region.
      {"Boss,2:5020/1\r\n,3,Pt,M,\"Q\\S\",-Unpublished-,300",
       R"({"address":"2:5020/1.3","zone":2,"region":null,"net":5020,"node":1,"point":3,"keyword":"","name":"Pt","location":"M","sysop":"\"Q\\S\"","phone":"-Unpublished-","speed":"300","flags":[],"internet":[],"list":"L","line":6})"},
      {"Boss,2:5020/1\r\nPoint,4,Pt,M,S,-Unpublished-,300",
       R"({"address":"2:5020/1.4","zone":2,"region":null,"net":5020,"node":1,"point":4,"keyword":"Point","name":"Pt","location":"M","sysop":"S","phone":"-Unpublished-","speed":"300","flags":[],"internet":[],"list":"L","line":6})"},
  };
  for (const JsonCase& c : cases)
    EXPECT_EQ(last_json(c.lines + std::string(c.lines[0] != '\0' ? "\r\n" : "")), c.json + std::string("\n"))
        << c.lines;
  // The Zone line stands in no region.
  EXPECT_NE(json_of(kHead).find(R"("address":"2:2/0","zone":2,"region":null,"net":2,"node":0)"), std::string::npos);
}

struct InternetCase {
  const char* name;
  const char* flags;
  const char* internet;  // the JSON array
};

TEST(Nodes, InternetEndpoints) {
  const InternetCase cases[] = {
      {"Sys", "IBN:host.example.net", R"([{"protocol":"binkp","host":"host.example.net","port":24554}])"},
      {"Sys", "IBN:host.example.net:24555", R"([{"protocol":"binkp","host":"host.example.net","port":24555}])"},
      {"Sys", "IBN:[2001:db8::1]:24556", R"([{"protocol":"binkp","host":"2001:db8::1","port":24556}])"},
      {"Sys", "IBN:[2001:db8::1]", R"([{"protocol":"binkp","host":"2001:db8::1","port":24554}])"},
      {"Sys", "IBN:1.2.3.4", R"([{"protocol":"binkp","host":"1.2.3.4","port":24554}])"},
      // Bare, an IPv6 address takes no port; colons that make no address make no host.
      {"Sys", "IBN:2001:db8::7,ITN:[::ffff:192.0.2.1]:2323",
       R"([{"protocol":"binkp","host":"2001:db8::7","port":24554},{"protocol":"telnet","host":"::ffff:192.0.2.1","port":2323}])"},
      {"Sys", "IBN:h.example.net:24554:extra,IBN:[2001:db8::zz],IBN:[1::2::3],ITN:1:2:3:4:5:6:7:8:9", "[]"},
      // A port alone: the host comes from INA, even when INA comes after.
      {"Sys", "IBN:2313,INA:ina.example.org", R"([{"protocol":"binkp","host":"ina.example.org","port":2313}])"},
      // The first INA with a host; an INA port is a bare IBN's only.
      {"Sys", "INA,INA:a.example.org:24555,INA:b.example.org,IBN,ITN",
       R"([{"protocol":"binkp","host":"a.example.org","port":24555},{"protocol":"telnet","host":"a.example.org","port":23}])"},
      {"Sys", "INA:a.example.org:24555,IBN:2000", R"([{"protocol":"binkp","host":"a.example.org","port":2000}])"},
      // The old IP flag, then another internet flag's host.
      {"Sys", "IP:10.0.0.1,IBN", R"([{"protocol":"binkp","host":"10.0.0.1","port":24554}])"},
      {"Sys", "IBN,ITN:bbs.example.org",
       R"([{"protocol":"binkp","host":"bbs.example.org","port":24554},{"protocol":"telnet","host":"bbs.example.org","port":23}])"},
      {"Sys", "IFC,IFT:ftp.example.org", R"([{"protocol":"ifcico","host":"ftp.example.org","port":60179}])"},
      // The system name, when it is a domain name or an IP address.
      {"bbs.example.com", "IBN,IVM", R"([{"protocol":"binkp","host":"bbs.example.com","port":24554},{"protocol":"vmodem","host":"bbs.example.com","port":3141}])"},
      {"192.0.2.7", "ITN:2323", R"([{"protocol":"telnet","host":"192.0.2.7","port":2323}])"},
      {"2001:db8::21", "IBN", R"([{"protocol":"binkp","host":"2001:db8::21","port":24554}])"},
      {"::", "IBN", "[]"},  // the unspecified address reaches nobody
      // No host anywhere: no endpoint. A name that is no domain gives none.
      {"Sys", "IBN,ITN,CM", "[]"},
      {"Old_BBS_v1.2_", "IBN", "[]"},
      {"1.2.3", "IBN", "[]"},
      {"-.sOUNDGARDEn.-", "INA,IBN", "[]"},  // a published name: labels may not start or end with '-'
      // Not a port: the flag gives nothing, the others still do.
      {"Sys", "IBN:h.example.org:99999,ITN:h.example.org", R"([{"protocol":"telnet","host":"h.example.org","port":23}])"},
      // A host of other characters than a name's is none: it would reach a
      // mailer's configuration (a space before a password, ';' before
      // another host, '#' before a comment). An underscore is a name's.
      {"Sys", "IBN:a.example.org secret,IBN:*,IBN:-,IBN:h#x.example.org:1,ITN:t.example.org",
       R"([{"protocol":"telnet","host":"t.example.org","port":23}])"},
      {"Sys", "INA:a.example.org;b.example.org,IBN", "[]"},
      {"Sys", "IBN:::,IBN:[::]:24555", "[]"},  // the unspecified address, as the system name
      {"Sys", "IBN:my_bbs.example.org", R"([{"protocol":"binkp","host":"my_bbs.example.org","port":24554}])"},
      // One endpoint per protocol flag, in order.
      {"Sys", "IBN:a.example.org,IBN:b.example.org:1",
       R"([{"protocol":"binkp","host":"a.example.org","port":24554},{"protocol":"binkp","host":"b.example.org","port":1}])"},
  };
  for (const InternetCase& c : cases) {
    const std::string json = last_json(std::string(",1,") + c.name + ",M,S,-Unpublished-,300," + c.flags + "\r\n");
    const std::size_t at = json.find("\"internet\":");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = json.find(",\"list\":", at);
    EXPECT_EQ(json.substr(at + 11, end - at - 11), c.internet) << c.name << " " << c.flags;
  }
}

TEST(Nodes, ZoneOfASegment) {
  const std::string segment = "Host,5020,Net,M,S,-Unpublished-,300\r\n,1,N,M,S,-Unpublished-,300\r\n";
  EXPECT_NE(json_of(segment).find(R"({"address":"5020/1","zone":null,"region":null,"net":5020)"), std::string::npos);
  EXPECT_NE(json_of(segment, 2).find(R"({"address":"2:5020/1","zone":2,"region":null,"net":5020)"), std::string::npos);
}

struct PatternCase {
  const char* pattern;
  const char* taken;  // of the addresses below, by index: "1" taken, "0" not
};

TEST(Nodes, AddressPatterns) {
  // zone, net, node, point
  const long addresses[][4] = {{2, 5020, 1, 0}, {2, 5020, 1, 3}, {2, 5020, 0, 0}, {2, 5030, 1, 0}, {1, 5020, 1, 0}, {-1, 5020, 1, 0}};
  const PatternCase cases[] = {
      {"2:5020/1", "100000"}, {"2:5020/*", "101000"}, {"2:5020", "111000"}, {"2:*", "111100"},
      {"*:*/0", "001000"},    {"2:5020/1.*", "110000"}, {"2:5020/1.3", "010000"}, {"5020/1", "100011"},
  };
  nodelist_line line{};
  line.kind = NODELIST_LINE_ENTRY;
  // Which of the addresses s takes, as 1 and 0.
  const auto taken_by = [&](const tamrel_nodes_selection* s) {
    std::string taken;
    for (const auto& a : addresses) {
      tamrel_node node{};
      node.line = &line;
      node.zone = a[0];
      node.net = a[1];
      node.node = a[2];
      node.point = a[3];
      taken += tamrel_nodes_selected(s, &node) ? '1' : '0';
    }
    return taken;
  };
  for (const PatternCase& c : cases) {
    tamrel_nodes_selection* s = tamrel_nodes_selection_new();
    const char* why = nullptr;
    ASSERT_EQ(tamrel_nodes_select_address(s, c.pattern, &why), 0) << c.pattern;
    const std::string taken = taken_by(s);
    EXPECT_EQ(taken, c.taken) << c.pattern;
    tamrel_nodes_selection_free(s);
  }
  // A narrowing pattern (a history's address) holds besides the others,
  // not as one more of them; on its own it is one pattern. The nets a
  // reader may pass over follow.
  struct NarrowCase {
    const char* pattern;  // null: none
    const char* narrowing;
    const char* taken;
    int pins, wants_5020, wants_5030;  // in zone 2
  };
  const NarrowCase narrowed[] = {
      {nullptr, "2:5020/1", "100000", 1, 1, 0}, {"2:5020/*", "2:5020/1", "100000", 1, 1, 0},
      {"2:5030", "2:5020/1", "000000", 1, 0, 0}, {"5020", "*:*/1", "100011", 0, 1, 0},
      {"2:5030", "2:*", "000100", 1, 0, 1},
  };
  for (const NarrowCase& c : narrowed) {
    tamrel_nodes_selection* s = tamrel_nodes_selection_new();
    const char* why = nullptr;
    if (c.pattern != nullptr) {
      ASSERT_EQ(tamrel_nodes_select_address(s, c.pattern, &why), 0) << c.pattern;
    }
    ASSERT_EQ(tamrel_nodes_narrow_address(s, c.narrowing, &why), 0) << c.narrowing;
    const std::string taken = taken_by(s);
    const std::string name = std::string(c.pattern != nullptr ? c.pattern : "-") + " narrowed by " + c.narrowing;
    EXPECT_EQ(taken, c.taken) << name;
    EXPECT_EQ(tamrel_nodes_selection_pins_nets(s, -1), c.pins) << name;
    tamrel_nodes_want want{s, -1};
    EXPECT_EQ(tamrel_nodes_want_net(&want, 2, 5020), c.wants_5020) << name;
    EXPECT_EQ(tamrel_nodes_want_net(&want, 2, 5030), c.wants_5030) << name;
    tamrel_nodes_selection_free(s);
  }
  const std::pair<const char*, const char*> malformed[] = {
      {"2:50x0/1", "the net is not a number 0 to 32767 or *"},
      {":5020/1", "the zone before ':' is empty"},
      {"2:5020/", "the node after '/' is missing"},
      {"2:5020/1.", "the point after '.' is missing"},
      {"2:99999/1", "the net is not a number 0 to 32767 or *"},
      {"2:5020/1.x", "the point is not a number 0 to 32767 or *"},
  };
  for (const auto& [pattern, message] : malformed) {
    tamrel_nodes_selection* s = tamrel_nodes_selection_new();
    const char* why = nullptr;
    EXPECT_EQ(tamrel_nodes_select_address(s, pattern, &why), -1) << pattern;
    EXPECT_STREQ(why, message) << pattern;
    tamrel_nodes_selection_free(s);
  }
}

TEST(Nodes, BinkdLines) {
  const std::string list = std::string(kHead) +
                           ",1,N,M,S,-Unpublished-,300,IBN:a.example.org,IBN:[2001:db8::2]:24555\r\n"
                           ",2,N,M,S,-Unpublished-,300,ITN:t.example.org\r\n";
  std::string lines;
  nodelist_read_memory(
      list.data(), list.size(),
      [](void* self, const nodelist_line* line) {
        tamrel_node node;
        if (tamrel_nodes_describe(line, -1, &node) != 1) return 0;
        tamrel_nodes_find_endpoints(&node);
        tamrel_nodes_write_binkd(&node, "fidonet", append, self);
        return 0;
      },
      &lines);
  // The Zone, Region and Host lines have no binkp endpoint, nor has 2.
  EXPECT_EQ(lines, "node 2:5020/1@fidonet a.example.org;[2001:db8::2]:24555 -\n") << lines;
}

struct Change {
  std::string date, address;
  int what;
  std::string fields;
};

// The network a header names is the --binkd domain and an edition's
// network; a segment's level names none. Whether the list is a pointlist
// is told either way.
TEST(Nodes, NetworkOfAHeader) {
  const struct {
    const char* header;
    int kind;
    const char* network;
  } cases[] = {
      {";A FidoNet Nodelist for Friday, December 11, 2026 -- Day number 345 : 12345", TAMREL_NODES_NODELIST, "FidoNet"},
      {";A FidoNet NODELIST for Friday, December 11, 2026 -- Day number 345 : 12345", TAMREL_NODES_NODELIST, "FidoNet"},
      {";A  fsxNet Nodelist", TAMREL_NODES_NODELIST, "fsxNet"},
      {";A Zone Nodelist for Friday, August 22, 1997 -- Day number 234 : 11008", 0, nullptr},
      {";A FidoNet Pointlist for Friday, December 11, 2026", TAMREL_NODES_POINTLIST, "FidoNet"},
      {";A Region 70 Pointlist for Friday, December 11, 2026", 0, nullptr},
      {";A Zone 2 Region 50 Pointlist, for Friday", 0, nullptr},
      {";A FidoNet Nodelists for Friday", 0, nullptr},
      {";S FidoNet Nodelist for Friday", 0, nullptr},
  };
  for (const auto& c : cases) {
    nodelist_text name{};
    const std::string header = c.header;
    const int r = tamrel_nodes_network(header.data(), header.size(), &name);
    EXPECT_EQ(r, c.kind) << header;
    const bool points = header.find("Pointlist") != std::string::npos;
    EXPECT_EQ(tamrel_nodes_list_kind(header.data(), header.size()),
              points ? TAMREL_NODES_POINTLIST : TAMREL_NODES_NODELIST)
        << header;
    if (r != 0 && c.network != nullptr) {
      EXPECT_EQ(std::string(name.data, name.length), c.network) << header;
    }
  }
}

// The address a history over a database asks for, written as entries'
// addresses are.
TEST(Nodes, CanonicalAddress) {
  const struct {
    const char* given;
    const char* canonical;  // nullptr: not an address
  } cases[] = {
      {"2:5020/1", "2:5020/1"},   {"02:05020/001", "2:5020/1"}, {"2:5020/1.0", "2:5020/1"},
      {"2:5020/1.07", "2:5020/1.7"}, {"5020/1", "5020/1"},    {"0100/1.2", "100/1.2"},
      {"2:5020", nullptr},       {"2:5020/*", nullptr},       {"2:5020/1.2.3", nullptr},
      {"2:40000/1", nullptr},    {"2:/1", nullptr},           {"2:5020/1x", nullptr},
  };
  for (const auto& c : cases) {
    char b[64];
    const long n = tamrel_nodes_canonical_address(c.given, b, sizeof b);
    if (c.canonical == nullptr) {
      EXPECT_EQ(n, -1) << c.given;
    } else {
      EXPECT_EQ(std::string(b, n > 0 ? static_cast<std::size_t>(n) : 0), c.canonical) << c.given;
    }
  }
  char tiny[4];
  EXPECT_EQ(tamrel_nodes_canonical_address("2:5020/1", tiny, sizeof tiny), -1);
}

TEST(Nodes, HistoryAcrossEditions) {
  tamrel_history* h = tamrel_history_new();
  const auto entry = [&](const char* address, const char* phone) {
    const char* fields[TAMREL_HISTORY_FIELDS] = {"", "N", "M", "S", phone, "300", "CM"};
    ASSERT_EQ(tamrel_history_entry(h, address, fields), 0);
  };
  // Given out of order: the dates order them.
  tamrel_history_edition(h, "2026-12-18", "c");
  entry("2:5020/2", "1-3");
  tamrel_history_edition(h, "2026-12-04", "a");
  entry("2:5020/1", "1-1");
  tamrel_history_edition(h, "2026-12-11", "b");
  entry("2:5020/1", "1-2");
  entry("2:5020/1", "1-9");  // a second entry of one address is not the address's
  std::vector<Change> got;
  EXPECT_EQ(tamrel_history_walk(
                h,
                [](void* self, const tamrel_history_change* c) {
                  std::string fields;
                  if (c->what == TAMREL_HISTORY_CHANGED)
                    for (std::size_t i = 0; i < c->count; ++i)
                      fields += std::string(c->field[i]) + ":" + c->old_value[i] + ">" + c->new_value[i];
                  static_cast<std::vector<Change>*>(self)->push_back({c->date, c->address, c->what, fields});
                },
                &got),
            4);
  tamrel_history_free(h);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].date + got[0].address, "2026-12-042:5020/1");
  EXPECT_EQ(got[0].what, TAMREL_HISTORY_APPEARED);
  EXPECT_EQ(got[1].date + " " + got[1].fields, "2026-12-11 phone:1-1>1-2");
  EXPECT_EQ(got[2].date + got[2].address, "2026-12-182:5020/1");
  EXPECT_EQ(got[2].what, TAMREL_HISTORY_LEFT);
  EXPECT_EQ(got[3].date + got[3].address, "2026-12-182:5020/2");
  EXPECT_EQ(got[3].what, TAMREL_HISTORY_APPEARED);
}

// Two networks give out the same numbers to different systems: an address
// is followed through its own network's editions, and is not "left" or
// "changed" by an edition of another; nor by the network's pointlist,
// whose editions list points, not nodes.
TEST(Nodes, HistoryKeepsNetworksApart) {
  tamrel_history* h = tamrel_history_new();
  const auto entry = [&](const char* address, const char* phone) {
    const char* fields[TAMREL_HISTORY_FIELDS] = {"", "N", "M", "S", phone, "300", "CM"};
    ASSERT_EQ(tamrel_history_entry(h, address, fields), 0);
  };
  tamrel_history_edition_in(h, "FidoNet", 0, "2026-12-04", "fido1");
  entry("2:5020/1", "1-1");
  tamrel_history_edition_in(h, "OtherNet", 0, "2026-12-11", "other1");
  entry("2:5020/1", "9-9");
  tamrel_history_edition_in(h, "FidoNet", 1, "2026-12-14", "points1");
  entry("2:5020/1.1", "-Unpublished-");
  tamrel_history_edition_in(h, "fidonet", 0, "2026-12-18", "fido2");  // one network whatever the case
  entry("2:5020/1", "1-1");
  tamrel_history_edition_in(h, "OtherNet", 0, "2026-12-25", "other2");
  tamrel_history_edition_in(h, "FidoNet", 1, "2026-12-28", "points2");
  std::vector<std::string> got;
  EXPECT_EQ(tamrel_history_walk(
                h,
                [](void* self, const tamrel_history_change* c) {
                  static_cast<std::vector<std::string>*>(self)->push_back(std::string(c->edition) + " " + c->address +
                                                                          " " + std::to_string(c->what) + " " +
                                                                          std::to_string(c->networks));
                },
                &got),
            5);
  tamrel_history_free(h);
  EXPECT_EQ(got, (std::vector<std::string>{"fido1 2:5020/1 1 2", "other1 2:5020/1 1 2", "points1 2:5020/1.1 1 2",
                                           "other2 2:5020/1 3 2", "points2 2:5020/1.1 3 2"}));
}

Captured nodes(std::vector<const char*> args) {
  args.insert(args.begin(), "tamrel-nodes");
  return capture([&](std::FILE* out, std::FILE* err) {
    return tamrel::frontend::run_nodes(static_cast<int>(args.size()), args.data(), out, err);
  });
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// One line an address, the first entry's: a Region numbered like its Zone
// further down, a node listed again in its net; the same number in another
// net is another address.
TEST(NodesCommand, BinkdGivesOneLineAnAddress) {
  const std::string twice =
      ";A Test Nodelist for Friday, December 11, 2026 -- Day number 345 : 00000\r\n"
      "Zone,2,Z,M,S,-Unpublished-,300,IBN:z.example.org\r\n,5,N,M,S,-Unpublished-,300,IBN:d.example.org\r\n"
      "Region,20,R,M,S,-Unpublished-,300\r\nRegion,2,R,M,S,-Unpublished-,300,IBN:r.example.org\r\n"
      "Host,100,H,M,S,-Unpublished-,300\r\n,1,N,M,S,-Unpublished-,300,IBN:one.example.org\r\n"
      ",2,N,M,S,-Unpublished-,300,IBN:two.example.org\r\n,1,N,M,S,-Unpublished-,300,IBN:again.example.org\r\n"
      "Host,101,H,M,S,-Unpublished-,300\r\n,1,N,M,S,-Unpublished-,300,IBN:other.example.org\r\n\x1A";
  const TempDir dir;
  const std::string file = (dir.path() / "NODELIST.345").string();
  write_file(file, twice);
  const Captured r = nodes({"--binkd", file.c_str()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "node 2:2/0@test z.example.org -\nnode 2:2/5@test d.example.org -\n"
            "node 2:100/1@test one.example.org -\nnode 2:100/2@test two.example.org -\n"
            "node 2:101/1@test other.example.org -\n");
}

TEST(NodesCommand, BadInputIsNamed) {
  TempDir dir;
  const std::string list = (dir.path() / "list").string();
  const std::string bare = (dir.path() / "bare").string();
  write_file(list, std::string(kHead) + ",1,N,M,S,-Unpublished-,300,IBN:n.example.org\r\nnot an entry\r\n");
  const std::string points = (dir.path() / "points").string();
  write_file(points, std::string(kHead) + "Boss,2:5020/1\r\n,3,Pt,M,S,-Unpublished-,300\r\n");
  // Not a list at all: a few lines named, the rest counted.
  const std::string prose = (dir.path() / "prose").string();
  std::string words;
  for (int i = 0; i < 25; ++i) words += "a line of prose\n";
  write_file(prose, words);
  const std::string head(kHead);
  write_file(bare, ";A Friday, July 25, 1986 -- Day number 206 : 27712\r\n" + head.substr(head.find('\n') + 1));
  // A segment compiled below names its level where a list names its network.
  const std::string segment = (dir.path() / "segment").string();
  write_file(segment, ";A Zone Nodelist for Friday, January 23, 1998 -- Day number 023 : 47149\r\n" +
                          head.substr(head.find('\n') + 1));
  const std::string missing = (dir.path() / "missing").string();
  // Numbers that are none, and the entries below a Zone, Region or Host
  // line of one: none may come out at an address made of the rest.
  const std::string numbers = (dir.path() / "numbers").string();
  std::string lines = kHead;
  for (const char* line : {",abc", ",32768", ", 9", ",+10", ",0", "Host,abc", ",2", "Zone,x", "Host,40", ",4", "Zone,3",
                           "Region,0", ",5", "Host,50", ",6", "Boss,3:50/6", ",x", ",1"})
    lines.append(line).append(std::string_view(line).starts_with("Boss") ? "\r\n" : ",N,M,S,-Unpublished-,300\r\n");
  write_file(numbers, lines);
  // Two editions joined: readers stop at the first one's mark.
  const std::string joined = (dir.path() / "joined").string();
  write_file(joined, std::string(kHead) + ",1,N,M,S,-Unpublished-,300\r\n\x1A" + kHead + "\x1A");
  const std::string none = "tamrel-nodes: " + numbers + ":";
  const std::string entry = ": warning: an entry whose number is not one from 1 to 32767; skipped\n";
  struct Case {
    std::vector<const char*> args;
    int status;
    std::string err;  // a line standard error must hold
  } cases[] = {
      {{missing.c_str()}, 2, "tamrel-nodes: " + missing + ": No such file or directory"},
      {{"-a", "2:5020/x", list.c_str()}, 2, "tamrel-nodes: --address '2:5020/x': the node is not a number 0 to 32767 or *"},
      {{"--binkd", bare.c_str()}, 2, "tamrel-nodes: " + bare + ": the header names no network: give the domain with --domain"},
      {{"--binkd", segment.c_str()}, 2,
       "tamrel-nodes: " + segment + ": the header names no network: give the domain with --domain"},
      {{"--zone", "0", list.c_str()}, 2, "tamrel-nodes: --zone '0': not a zone number 1 to 32767"},
      {{"--json", "--csv", list.c_str()}, 2, "tamrel-nodes: give one of --json, --csv, --binkd and --sqlite"},
      // A line that is no entry is skipped with a warning; the rest is read.
      {{"-a", "2:5020/1", list.c_str()}, 0, "tamrel-nodes: " + list + ":6: warning: not an entry: fewer than seven fields; skipped"},
      {{"-a", "2:5020/2", list.c_str()}, 1, ""},
      {{"-a", "2:5020/1", joined.c_str()}, 0,
       "tamrel-nodes: " + joined + ":6: warning: an end-of-file mark ends the list here; the 228 bytes after it are not read"},
      {{"--keyword", "point", "-a", "2:5020", points.c_str()}, 0, ""},
      {{"--keyword", "Hub,Pvt", "-a", "2:5020/1.*", points.c_str()}, 1, ""},
      {{prose.c_str()}, 1, "tamrel-nodes: " + prose + ":10: warning: not an entry: fewer than seven fields; skipped\n" +
                               "tamrel-nodes: " + prose + ": warning: 15 more lines that are no entries skipped"},
      {{"--binkd", "--domain", "fidonet", bare.c_str()}, 0, ""},
      {{numbers.c_str()}, 0,
       none + "5" + entry + none + "6" + entry + none + "7" + entry + none + "8" + entry + none + "9" + entry + none +
           "10: warning: a Host line whose number is not one from 1 to 32767, and the nodes of its net; skipped\n" +
           none + "12: warning: a Zone line whose number is not one from 1 to 32767, and the entries of its zone; skipped\n" +
           none + "16: warning: a Region line whose number is not one from 1 to 32767, and the nodes directly under it;"
           " skipped\n" + none + "21" + entry.substr(0, entry.size() - 1)},
      {{"-a", "*:*/2", numbers.c_str()}, 1, ""},
      {{"-a", "40/4", numbers.c_str()}, 1, ""},
      {{"--zone", "2", "-a", "2:40/4", numbers.c_str()}, 1, ""},
  };
  for (const Case& c : cases) {
    const Captured r = nodes(c.args);
    EXPECT_EQ(r.status, c.status) << c.err << "\n" << r.err;
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err + "\n"), std::string::npos) << r.err;
    }
  }
  // A mark followed only by a transfer's padding loses nothing: no word.
  write_file(joined, std::string(kHead) + "\x1A\x1A\r\n" + std::string(3, '\0'));
  EXPECT_EQ(nodes({"-a", "2:5020", joined.c_str()}).err, "");
#if TAMREL_HAVE_SQLITE
  // Part of an edition loaded would stand for all of it.
  const Captured partial = nodes({"--sqlite", "unmade.db", "--flag", "IBN", list.c_str()});
  EXPECT_EQ(partial.status, 2);
  EXPECT_EQ(partial.err.rfind("tamrel-nodes: --sqlite loads whole lists: select when reading the database, not when loading it\n", 0), 0u)
      << partial.err;
#endif
}

// A lookup of a few nets passes over the others' lines; it must print what
// a lookup that reads every line prints. A pattern of zone 0 takes no entry
// of these lists but names no net, so with it every line is read.
TEST(NodesCommand, ALookupOfAFewNetsPrintsWhatAFullReadPrints) {
  TempDir dir;
  const std::string list = tamrel::testing::make_week(9, 300000).new_list;
  // The pointlist of the same lines: each net's hosts a Boss and its nodes points.
  std::string points = list;
  for (std::size_t at = 0; (at = points.find("\r\nHost,", at)) != std::string::npos; at += 2) {
    const std::size_t comma = points.find(',', at + 7);
    points.replace(at + 2, comma - at - 2, "Boss,3:" + points.substr(at + 7, comma - at - 7) + "/1\r\nPoint,1");
  }
  const std::string segment = ";A Net segment -- Day number 001 : 00000\r\nHost,100,N,M,S,-Unpublished-,300\r\n"
                              ",1,N,M,S,-Unpublished-,300\r\nHost,200,N,M,S,-Unpublished-,300\r\n"
                              ",1,N,M,S,-Unpublished-,300,IBN:a.example\r\n";
  const std::string files[] = {(dir.path() / "list").string(), (dir.path() / "points").string(),
                               (dir.path() / "segment").string()};
  write_file(files[0], list);
  write_file(files[1], points);
  write_file(files[2], segment);
  // Nets of the list: the first, one in the middle and the last Host, and a Region.
  std::vector<std::string> nets;
  long zone = 0;
  for (std::size_t at = 0; at < list.size(); at = list.find('\n', at) + 1) {
    if (list.compare(at, 5, "Zone,") == 0) zone = std::stol(list.substr(at + 5));
    if (list.compare(at, 5, "Host,") == 0) nets.push_back(std::to_string(zone) + ":" + std::to_string(std::stol(list.substr(at + 5))));
    if (list.compare(at, 7, "Region,") == 0 && nets.size() == 3)
      nets.push_back(std::to_string(zone) + ":" + std::to_string(std::stol(list.substr(at + 7))));
    if (list.find('\n', at) == std::string::npos) break;
  }
  ASSERT_GT(nets.size(), 10u);
  const std::string some[] = {nets[0], nets[3], nets[nets.size() / 2], nets.back()};
  struct Case {
    std::vector<std::string> args;
    const std::string& file;
  };
  std::vector<Case> cases;
  for (const std::string& net : some) {
    cases.push_back({{"-a", net + "/1"}, files[0]});
    cases.push_back({{"--json", "-a", net, "-a", some[0] + "/2"}, files[0]});
    cases.push_back({{"--csv", "-a", net + "/0"}, files[0]});
    if (&net != &some[1])  // a Region: no Boss line in the pointlist
      cases.push_back({{"--json", "-a", "3:" + net.substr(net.find(':') + 1) + "/1.*"}, files[1]});
  }
  cases.push_back({{"--json", "--zone", "2", "-a", "200/1"}, files[2]});
  cases.push_back({{"--binkd", "--domain", "x", "--zone", "2", "-a", "2:200"}, files[2]});
  for (const Case& c : cases) {
    std::vector<const char*> args;
    for (const std::string& a : c.args) args.push_back(a.c_str());
    args.push_back(c.file.c_str());
    const Captured skimmed = nodes(args);
    args.insert(args.end() - 1, {"-a", "0:*"});
    const Captured full = nodes(args);
    const std::string name = c.args[c.args.size() - 1] + " in " + c.file;
    EXPECT_EQ(skimmed.status, 0) << name << "\n" << skimmed.err;
    EXPECT_FALSE(skimmed.out.empty()) << name;
    EXPECT_EQ(skimmed.out, full.out) << name;
    EXPECT_EQ(skimmed.status, full.status) << name;
  }
}

#if TAMREL_HAVE_SQLITE
// What a query of the database gives: each value followed by '|', each
// row by a newline.
std::string query(const std::string& db, const char* sql) {
  sqlite3* s = nullptr;
  std::string rows;
  if (sqlite3_open(db.c_str(), &s) != SQLITE_OK) rows = "cannot open " + db;
  else
    sqlite3_exec(
        s, sql,
        [](void* self, int n, char** values, char**) {
          for (int i = 0; i < n; ++i) *static_cast<std::string*>(self) += std::string(values[i] ? values[i] : "NULL") + "|";
          *static_cast<std::string*>(self) += "\n";
          return 0;
        },
        &rows, nullptr);
  sqlite3_close(s);
  return rows;
}

TEST(NodesCommand, DatabaseLoadedTwice) {
  TempDir dir;
  const std::string list = (dir.path() / "NODELIST.345").string();
  const std::string db = (dir.path() / "nodes.db").string();
  write_file(list, std::string(kHead) + ",1,N,M,S,-Unpublished-,300,INA:n.example.org,IBN,ITN\r\n");
  Captured r = nodes({"--sqlite", db.c_str(), list.c_str()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, list + ": loaded 4 entries into " + db + "\n");
  r = nodes({"--sqlite", db.c_str(), list.c_str()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, list + ": already in " + db + " (Test 2026-12-11, CRC 00000); nothing changed\n");
  EXPECT_EQ(query(db,
                  "SELECT (SELECT count(*) FROM lists), l.network, l.date, l.day, l.crc, n.address, n.region, n.name,"
                  " e.protocol, e.host, e.port FROM lists l JOIN nodes n ON n.list_id = l.id JOIN endpoints e ON"
                  " e.list_id = l.id AND e.address = n.address ORDER BY e.rowid"),
            "1|Test|2026-12-11|345|0|2:5020/1|20|N|binkp|n.example.org|24554|\n"
            "1|Test|2026-12-11|345|0|2:5020/1|20|N|telnet|n.example.org|23|\n");
  // A header whose date this parser cannot read: the edition is known by
  // its day number instead; with neither, by its network and CRC.
  const struct {
    const char* name;
    std::string text, loaded, edition;
  } editions[] = {
      {"NODELIST.338",
       ";A Test Nodelist for Fri, 04 Dec 2026 -- Day number 338 : 00000\r\nHost,5020,H,M,S,-Unpublished-,300\r\n"
       ",2,N,M,S,-Unpublished-,300\r\n",
       "loaded 2 entries", "Test day 338, CRC 00000"},
      {"dateless", ";A Test Nodelist : 00000\r\nHost,5020,H,M,S,-Unpublished-,300\r\n", "loaded 1 entry",
       "Test, CRC 00000"},
      // Pointlists often carry no CRC: such an edition is known by its
      // entries, and one of the same date with other entries is another.
      {"points", ";A Test Pointlist for Friday, December 11, 2026 -- Day number 345\r\nBoss,2:5020/1\r\n"
                 ",1,P,M,S,-Unpublished-,300\r\n",
       "loaded 1 entry", "Test 2026-12-11, no CRC"},
      {"points.fixed", ";A Test Pointlist for Friday, December 11, 2026 -- Day number 345\r\nBoss,2:5020/1\r\n"
                       ",1,P,M,S,-Unpublished-,9600\r\n",
       "loaded 1 entry", "Test 2026-12-11, no CRC"},
  };
  for (const auto& e : editions) {
    const std::string file = (dir.path() / e.name).string();
    write_file(file, e.text);
    r = nodes({"--sqlite", db.c_str(), file.c_str()});
    EXPECT_EQ(r.out, file + ": " + e.loaded + " into " + db + "\n");
    r = nodes({"--sqlite", db.c_str(), file.c_str()});
    EXPECT_EQ(r.out, file + ": already in " + db + " (" + e.edition + "); nothing changed\n");
  }
  // The network is one whatever the case its header writes it in.
  const std::string upper = (dir.path() / "NODELIST.UPPER").string();
  std::string shouted = tamrel::testing::read_bytes(list);
  shouted.replace(shouted.find("Test"), 4, "TEST");
  write_file(upper, shouted);
  r = nodes({"--sqlite", db.c_str(), upper.c_str()});
  EXPECT_EQ(r.out, upper + ": already in " + db + " (TEST 2026-12-11, CRC 00000); nothing changed\n");
  EXPECT_EQ(query(db, "SELECT count(*), count(date), count(crc) FROM lists"), "5|3|3|\n");
  EXPECT_EQ(query(db, "SELECT group_concat(kind) FROM lists"), "nodelist,nodelist,nodelist,pointlist,pointlist|\n");
  // A database as it was before lists had a kind, and before a pointlist's
  // header named its network: only read, it is left as it is; loaded
  // again, its editions are known, and it takes the column.
  const std::string old_db = (dir.path() / "old.db").string();
  const std::string points = (dir.path() / "points").string();
  r = nodes({"--sqlite", old_db.c_str(), list.c_str(), points.c_str()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(query(old_db, "ALTER TABLE lists DROP COLUMN kind; UPDATE lists SET network = NULL WHERE file LIKE '%points'"),
            "");
  r = nodes({"--sqlite", old_db.c_str(), "--history", "2:5020/1.1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(query(old_db, "SELECT count(*) FROM pragma_table_info('lists') WHERE name = 'kind'"), "0|\n");
  r = nodes({"--sqlite", old_db.c_str(), list.c_str(), points.c_str()});
  EXPECT_EQ(r.out, list + ": already in " + old_db + " (Test 2026-12-11, CRC 00000); nothing changed\n" + points +
                       ": already in " + old_db + " (Test 2026-12-11, no CRC); nothing changed\n")
      << r.err;
  EXPECT_EQ(query(old_db, "SELECT count(*), count(kind) FROM lists"), "2|0|\n");
  // A file that is no database is named, and left as it was.
  const std::string other = (dir.path() / "other").string();
  write_file(other, "not a database, but a user's file\n");
  r = nodes({"--sqlite", other.c_str(), list.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamrel-nodes: " + other + ": cannot make the tables: file is not a database\n");
  EXPECT_EQ(tamrel::testing::read_bytes(other), "not a database, but a user's file\n");
  // A database no list goes into is read, never made: a name mistyped is
  // said to be missing, as a list is, and left missing.
  const std::string missing = (dir.path() / "nodes.dbb").string();
  r = nodes({"--sqlite", missing.c_str(), "--history", "2:5020/1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tamrel-nodes: " + missing + ": No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
  r = nodes({"--sqlite", db.c_str(), "--history", "2:5020/1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2026-12-11 2:5020/1 appeared: name N; location M; sysop S; phone -Unpublished-; speed 300; flags "
                   "INA:n.example.org,IBN,ITN\n");
}

TEST(NodesCommand, TheTableReachesANodeByBinkpFirst) {
  TempDir dir;
  const std::string list = (dir.path() / "NODELIST.345").string();
  write_file(list, std::string(kHead) + ",1,N,M,S,-Unpublished-,300,ITN:t.example.org,INA:n.example.org,IBN\r\n" +
                       ",2,N,M,S,-Unpublished-,300,ITN:t.example.org\r\n,3,N,M,S,1-2-3,300,CM\r\n");
  const Captured r = nodes({list.c_str()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("binkp n.example.org:24554\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("telnet t.example.org:23\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1-2-3\n"), std::string::npos) << r.out;
}

// Rows go in by runs, inserted on a second thread while the next run is
// read: every row of a list longer than two runs (entries and endpoints
// alike, the last run short) is in, in order, each with its own values.
TEST(NodesCommand, DatabaseHoldsEveryRowOfALongList) {
  TempDir dir;
  const std::string list = (dir.path() / "NODELIST.345").string();
  const std::string db = (dir.path() / "nodes.db").string();
  std::string text = kHead;
  text += ",1,N,M,S,-Unpublished-,300,CM\r\n";
  std::string expected;
  for (int n = 2; n <= 2600; ++n) {
    const std::string number = std::to_string(n);
    text += "," + number + ",Node_" + number + ",M,S,-Unpublished-,300,IBN:h" + number + ".example.org\r\n";
    expected += "2:5020/" + number + "|Node " + number + "|" + std::to_string(n + 4) + "|h" + number + ".example.org|\n";
  }
  write_file(list, text);
  const Captured r = nodes({"--sqlite", db.c_str(), list.c_str()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, list + ": loaded 2603 entries into " + db + "\n");
  EXPECT_EQ(query(db, "SELECT n.address, n.name, n.line, e.host FROM nodes n JOIN endpoints e"
                      " ON e.address = n.address ORDER BY e.rowid"),
            expected);
}

// A run the thread cannot insert (here a trigger of the user's refuses one
// entry) costs the whole list: it is not kept, the command says why, and
// the database is as it was. An edition whose header names no network is
// still known when it comes again.
TEST(NodesCommand, ARunThatFailsKeepsItsListOut) {
  TempDir dir;
  const std::string db = (dir.path() / "nodes.db").string();
  const std::string small = (dir.path() / "small").string();
  const std::string head(kHead);
  write_file(small, ";A Friday, July 25, 1986 -- Day number 206 : 27712\r\n" + head.substr(head.find('\n') + 1));
  Captured r = nodes({"--sqlite", db.c_str(), small.c_str()});
  ASSERT_EQ(r.status, 0) << r.err;
  r = nodes({"--sqlite", db.c_str(), small.c_str()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, small + ": already in " + db + " (1986-07-25, CRC 27712); nothing changed\n");
  sqlite3* s = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &s), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(s,
                         "CREATE TRIGGER refuse BEFORE INSERT ON nodes WHEN NEW.address = '2:5020/1500'"
                         " BEGIN SELECT RAISE(ABORT, 'refused by the trigger'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(s);
  const std::string list = (dir.path() / "NODELIST.345").string();
  std::string text = kHead;
  for (int n = 1; n <= 2600; ++n) {
    const std::string number = std::to_string(n);
    text.append(",").append(number).append(",N,M,S,-Unpublished-,300,IBN:h").append(number).append(".example.org\r\n");
  }
  write_file(list, text);
  r = nodes({"--sqlite", db.c_str(), list.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamrel-nodes: " + db + ": " + list + ": cannot add an entry: refused by the trigger\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(query(db, "SELECT count(*) FROM lists; SELECT count(*) FROM nodes; SELECT count(*) FROM endpoints"),
            "1|\n3|\n0|\n");
}

// A new database gets its tables with its first list: when that list is
// not kept, they go with it, and the database is still left with them,
// ready for the next load. Each list is kept or not on its own: one that
// cannot be opened, or whose reading fails part-way (a compressed list cut
// short, read up to its damage), stays out alone, and the good lists
// before and after it go in; a line that is no entry costs only itself.
TEST(NodesCommand, NewDatabaseWhoseFirstListIsNotKept) {
  TempDir dir;
  const std::string list = (dir.path() / "NODELIST.345").string();
  const std::string later = (dir.path() / "NODELIST.352").string();
  const std::string missing = (dir.path() / "missing").string();
  const std::string cut = (dir.path() / "NODELIST.338.gz").string();
  const std::string db = (dir.path() / "nodes.db").string();
  write_file(list, std::string(kHead) + ",1,N,M,S,-Unpublished-,300,INA:n.example.org,IBN\r\n");
  const std::string head(kHead);
  write_file(later, ";A Test Nodelist for Friday, December 18, 2026 -- Day number 352 : 00000\r\n" +
                        head.substr(head.find('\n') + 1) +
                        ",1,N,M,S,-Unpublished-,300\r\nnot an entry\r\n,2,N,M,S,-Unpublished-,300\r\n");
  std::string text = kHead;
  for (int n = 1; n <= 2600; ++n) {
    const std::string number = std::to_string(n);
    text.append(",").append(number).append(",N,M,S,-Unpublished-,300,IBN:h").append(number).append(".example.org\r\n");
  }
  const std::string packed = tamrel::testing::pack(tamrel::testing::Packing::kGzip, {{"NODELIST.338", text}});
  write_file(cut, packed.substr(0, packed.size() / 2));
  Captured r = nodes({"--sqlite", db.c_str(), missing.c_str(), cut.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  const std::string unread = "tamrel-nodes: " + missing + ": No such file or directory\ntamrel-nodes: " + cut;
  EXPECT_EQ(r.err.rfind(unread, 0), 0u) << r.err;
  EXPECT_NE(r.err.find(": damaged archive: truncated gzip input\n"), std::string::npos) << r.err;
  EXPECT_EQ(query(db, "SELECT (SELECT count(*) FROM lists), (SELECT count(*) FROM nodes),"
                      " (SELECT count(*) FROM sqlite_master WHERE name = 'nodes_address')"),
            "0|0|1|\n");
  r = nodes({"--sqlite", db.c_str(), list.c_str(), missing.c_str(), cut.c_str(), later.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, list + ": loaded 4 entries into " + db + "\n" + later + ": loaded 5 entries into " + db + "\n");
  EXPECT_EQ(r.err.rfind(unread, 0), 0u) << r.err;
  EXPECT_NE(r.err.find(": damaged archive: truncated gzip input\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tamrel-nodes: " + later + ":6: warning: not an entry: fewer than seven fields; skipped\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(query(db, "SELECT l.file, count(*) FROM lists l JOIN nodes n ON n.list_id = l.id"
                      " GROUP BY l.id ORDER BY l.id"),
            list + "|4|\n" + later + "|5|\n");
}
#endif

}  // namespace
