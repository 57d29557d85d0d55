/*
 * Feeds text to the exchange log's static functions and compares the result byte for byte; no
 * server or run loop takes part. Replies go through maskedReply, which gives back compact JSON
 * with secrets masked, or a short note with the byte count when the reply cannot be read. That
 * text then goes into exchangeBlock or rawBlock, which lay out a whole log entry and cut an
 * overlong text the way clip does. Masking therefore comes before the block is built, and the
 * tests on long texts follow the same order.
 */
#include "Facility/Network/ExchangeLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Facility/Network/ReplyLimits.h"
#include "tests/support/IllFormedUtf8.h"

namespace {

using platform::Value;

// Wraps inner in depth pairs of brackets: nested(3, "1") gives [[[1]]]. Without inner the result
// is 2 * depth bytes long.
std::string nested(int depth, const std::string& inner = "") {
  return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

// The line of a log block that starts with the label.
std::string lineOf(const std::string& block, const std::string& label) {
  // The newline in front of the label makes it match at the start of a line only, so the same
  // words inside a value are not taken for the label. A label on the block's very first line is
  // not found.
  std::size_t at = block.find("\n" + label);
  if (at == std::string::npos) return "";
  ++at;
  // On a last line without a newline, find gives npos; the count is then larger than what is left,
  // and substr stops at the end of the block.
  return block.substr(at, block.find('\n', at) - at);
}

TEST(ExchangeLogTest, RepliesNestedPastTheDecodersDepthAreDescribedNotWalked) {
  // The limit itself is still accepted: limit brackets come back unchanged, and one more turns the
  // reply into the note.
  const int limit = ReplyLimits::kMaxDepth;
  EXPECT_EQ(ExchangeLog::maskedReply(nested(limit)), nested(limit));
  // The object is one level by itself, so limit - 1 arrays inside it reach exactly the limit. The
  // whole nested value is replaced by one mask.
  const std::string deepest = std::string("{\"AccessToken\":") + nested(limit - 1, "\"secret\"") + "}";
  EXPECT_EQ(ExchangeLog::maskedReply(deepest), R"({"AccessToken":"***"})");
  // One past the limit checks the boundary; the huge depths would exhaust the stack of a reader
  // that recursed once per level. At depth 100000 the body has 200000 bytes, and the note must
  // give that number.
  for (int depth : {limit + 1, 100000, 120000}) {
    const std::string body = nested(depth);
    EXPECT_EQ(ExchangeLog::maskedReply(body, "application/json"),
              "<not JSON: " + std::to_string(body.size()) + " bytes of \"application/json\">")
        << depth;
  }
  // Objects too, and a deep value under a secret key.
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(100000, '}');
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // the note.
  EXPECT_EQ(ExchangeLog::maskedReply(objects).rfind("<not JSON: ", 0), 0u);
  EXPECT_EQ(ExchangeLog::maskedReply("{\"RefreshToken\":" + nested(100000) + "}").rfind("<not JSON: ", 0), 0u);
}

TEST(ExchangeLogTest, RepliesThatDoNotParseNeverShowTheirText) {
  const std::string tokens = R"("AccessToken":"LEAKED-ACCESS","RefreshToken":"LEAKED-REFRESH")";
  // The raw bytes go into Message unescaped, next to two tokens. Where raw equals repaired the
  // text was well formed and the reply is masked as JSON; otherwise the whole reply becomes the
  // note, so ill-formed bytes are not repaired and the tokens cannot slip out with them.
  for (const auto& c : testsupport::Utf8RepairCases()) {
    SCOPED_TRACE(c.name);
    const std::string body = R"({"IsSuccess":true,"Message":")" + c.raw + "\"," + tokens + "}";
    const std::string logged = ExchangeLog::maskedReply(body, "application/json; charset=utf-8");
    EXPECT_EQ(logged.find("LEAKED"), std::string::npos) << logged;
    if (c.raw == c.repaired) {
      EXPECT_EQ(logged, R"({"IsSuccess":true,"Message":")" + c.raw + R"(","AccessToken":"***","RefreshToken":"***"})");
    } else {
      EXPECT_EQ(logged, "<not JSON: " + std::to_string(body.size()) + " bytes of \"application/json; charset=utf-8\">");
    }
  }
  struct Case {
    const char* name;
    std::string body;
  };
  // The NUL is added as a one-character std::string because a plain literal would end there and
  // drop the rest. No content type is passed here, so the note ends after "bytes" without an "of"
  // part.
  for (const Case& c : {Case{"text after the value", "{" + tokens + "} trailing"},
                        Case{"second value", "{" + tokens + "}{}"},
                        Case{"a NUL after the value", "{" + tokens + "}" + std::string(1, '\0') + "trailing"},
                        Case{"a NUL inside a text", R"({"Message":"a)" + std::string(1, '\0') + "\"," + tokens + "}"},
                        Case{"cut short", "{" + tokens},
                        Case{"single quotes", "{'AccessToken':'LEAKED-ACCESS'}"},
                        Case{"html page", "<html>AccessToken=LEAKED-ACCESS</html>"},
                        Case{"form text", "RefreshToken=LEAKED-REFRESH&x=1"}}) {
    EXPECT_EQ(ExchangeLog::maskedReply(c.body), "<not JSON: " + std::to_string(c.body.size()) + " bytes>") << c.name;
  }
  // An empty reply stays empty instead of becoming a note about 0 bytes.
  EXPECT_EQ(ExchangeLog::maskedReply(""), "");
}

TEST(ExchangeLogTest, JsonRepliesKeepTheirOrderWithSecretsMaskedAndLongTextsShortened) {
  const std::string photo(2000, 'Q');
  struct Case {
    const char* name;
    std::string body;
    std::string logged;
  };
  const Case cases[] = {
      {"order and numbers as sent", R"({ "b" : 1.50, "a" : [true, null, -3, 1e2] })",
       R"({"b":1.50,"a":[true,null,-3,1e2]})"},
      {"every secret key, at any depth", R"({"ApiKey":"k","List":[{"access_token":"t","refresh_token":7}]})",
       R"({"ApiKey":"***","List":[{"access_token":"***","refresh_token":"***"}]})"},
      {"a secret's whole value goes", R"({"encryptedUserName":{"a":[1,{"b":2}]},"encryptedPassword":[1,2],"x":0})",
       R"({"encryptedUserName":"***","encryptedPassword":"***","x":0})"},
      {"null shows that none came", R"({"AccessToken":null})", R"({"AccessToken":null})"},
      {"duplicate secret keys", R"({"AccessToken":"a","AccessToken":"b"})", R"({"AccessToken":"***","AccessToken":"***"})"},
      {"escapes read and written back as the app writes JSON", R"({"m":"a\"b\\c\/d\n\u00e9\u0001"})",
       "{\"m\":\"a\\\"b\\\\c\\/d\\n\xC3\xA9\\u0001\"}"},
      {"bidirectional controls that turn the line around, raw or escaped in the reply",
       "{\"Message\":\"bill\xE2\x80\xAE" "fdp.exe \xE2\x81\xA6\\u202a\xD8\x9C" "x\"}",
       R"({"Message":"bill\u202efdp.exe \u2066\u202a\u061cx"})"},
      {"C1 controls and DEL, raw in the reply: U+009B starts a terminal's command",
       "{\"Message\":\"a\xC2\x85" "b\xC2\x9B" "[2Jc\x7F\"}", R"({"Message":"a\u0085b\u009b[2Jc\u007f"})"},
      {"long texts", "{\"DocImage\":[\"" + photo + "\"]}",
       "{\"DocImage\":[\"" + std::string(64, 'Q') + "\xE2\x80\xA6(2000 bytes)\"]}"},
      {"a scalar", "\"plain\"", "\"plain\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExchangeLog::maskedReply(c.body), c.logged) << c.name;
}

TEST(ExchangeLogTest, EveryValueStaysOnItsLineAndOnlyASentTokenIsMasked) {
  // Everything but the headers is fixed. The Remark holds a line feed, a carriage return, a tab,
  // U+0001 and U+202E, each of which could break or reorder a log line printed raw.
  auto block = [](const std::vector<std::pair<std::string, std::string>>& headers) {
    return ExchangeLog::exchangeBlock("POST", "http://127.0.0.1/api/Complain/ComplainSave", 200,
                                      Value::Dictionary{{"Remark", Value("two\nlines\r\tand a \x01 \xE2\x80\xAEtxt")}}, headers,
                                      "[Status]: 200 [Body]: {}");
  };
  const std::string sent = block({{"Accept", "application/json"}, {"Authorization", "Bearer tok"}});
  EXPECT_EQ(lineOf(sent, "HEADERS....: "),
            R"(HEADERS....: ["Accept": "application/json", "Authorization": "***"])");
  EXPECT_EQ(sent.find("tok\""), std::string::npos);
  // An empty Authorization prints as empty rather than masked, so the log still tells a request
  // without a token from one that had it.
  const std::string none = block({{"Accept", "application/json"}, {"Authorization", ""}});
  EXPECT_EQ(lineOf(none, "HEADERS....: "), R"(HEADERS....: ["Accept": "application/json", "Authorization": ""])");

  // The pretty body and the parameter text each on one line, their breaks escaped.
  const std::string body = lineOf(sent, "BODY....: ");
  EXPECT_EQ(body.rfind("BODY....: Optional(\"{\\n", 0), 0u) << body;
  EXPECT_NE(body.find(R"(two\\nlines\\r\\tand a \\u0001 \\u202etxt)"), std::string::npos) << body;
  EXPECT_EQ(body.back(), ')') << body;
  EXPECT_EQ(lineOf(sent, "params:  "), R"(params:  ["Remark": "two\nlines\r\tand a \u{1} \u{202E}txt"])");
  // The line right after BODY has to be HEADERS; a raw break inside the body would put another
  // line between them.
  const std::string rest = sent.substr(sent.find("BODY....: "));
  EXPECT_EQ(rest.substr(rest.find('\n') + 1).rfind("HEADERS....: ", 0), 0u);
}

// A text of the log over 64 KB prints as its first 64 KB and its length: a
// reply or a parameter list of many small values, each short enough to stay
// whole, would otherwise flood the log (and hold the main loop printing it).
TEST(ExchangeLogTest, ATextOver64KBPrintsAsItsFirstPartAndItsLength) {
  // The cut starts one byte past the limit: a text of exactly limit bytes comes back whole. The
  // number at the end is the full length, not the length kept.
  const std::size_t limit = ExchangeLog::kLongTextBytes;
  EXPECT_EQ(ExchangeLog::clip(std::string(limit, 'a')), std::string(limit, 'a'));
  const std::string over = ExchangeLog::clip(std::string(limit + 1, 'a'));
  EXPECT_EQ(over, std::string(limit, 'a') + "\xE2\x80\xA6(" + std::to_string(limit + 1) + " bytes)");
  // Never half a character: "é" is two bytes, the 64 KB end falls inside one.
  std::string accents = "x";
  while (accents.size() <= limit) accents += "\xC3\xA9";
  // After the one-byte x each é starts at an odd offset. With a limit of 65536 the last one covers
  // bytes 65535 and 65536, so the cut moves back to 65535 bytes, limit - 1.
  const std::string cut = ExchangeLog::clip(accents);
  EXPECT_EQ(cut.substr(0, cut.find("\xE2\x80\xA6")), accents.substr(0, limit - 1));

  std::string list = "[";
  for (int i = 0; i < 20000; ++i) list += std::string(i ? "," : "") + R"({"EmployeeName":"Employee )" + std::to_string(i) + "\"}";
  const std::string reply = R"({"IsSuccess":true,"EmployeeList":)" + list + "]}";
  ASSERT_GT(reply.size(), 2 * limit);
  const std::string masked = ExchangeLog::maskedReply(reply);
  // maskedReply shortens single long values, not the reply as a whole, so this one comes back
  // unchanged. The cut seen below is thus made by the block.
  ASSERT_EQ(masked, reply);
  Value::Array many;
  for (int i = 0; i < 10000; ++i) many.push_back(Value("employee-" + std::to_string(i)));
  const std::string block = ExchangeLog::exchangeBlock("POST", "http://127.0.0.1/api/Tenant/AssignAccess", 200,
                                                       Value::Dictionary{{"EmployeeIds", Value(many)}},
                                                       {{"Accept", "application/json"}}, "[Status]: 200 [Body]: " + masked);
  for (const char* label : {"params:  ", "BODY....: ", "Response: "}) {
    const std::string line = lineOf(block, label);
    // The tail is a three-byte ellipsis, a bracket, the digits and " bytes)": 17 bytes for a
    // six-digit length, so 20 leaves a little room.
    EXPECT_LE(line.size(), std::string(label).size() + limit + 20) << label;
    EXPECT_EQ(line.substr(line.size() - 7), " bytes)") << label;
  }
  // "[Status]: 200 [Body]: " is 22 bytes long, and the length printed counts them with the reply.
  EXPECT_TRUE(lineOf(block, "Response: ").ends_with("(" + std::to_string(masked.size() + 22) + " bytes)"));
  const std::string raw = ExchangeLog::rawBlock("http://127.0.0.1/api/Tenant/ManageFacility", "success(" + masked + ")");
  EXPECT_LT(raw.size(), limit + 200);
  // The 9 is "success(" with its closing bracket. The block's closing line must still follow the
  // cut text.
  EXPECT_TRUE(raw.ends_with("(" + std::to_string(masked.size() + 9) + " bytes)\n- - - - -- "));
}

TEST(ExchangeLogTest, AReplyGivenUpAtQuitIsNotRead) {
  std::stop_source quit;
  // The stop is requested before the call, so the outcome does not depend on timing.
  quit.request_stop();
  std::string list = "[";
  for (int i = 0; i < 5000; ++i) list += std::string(i ? "," : "") + "1";
  const std::string reply = R"({"List":)" + list + "]}";
  EXPECT_EQ(ExchangeLog::maskedReply(reply, "application/json", quit.get_token()),
            "<not read: " + std::to_string(reply.size()) + " bytes>");
  // The same reply without a token is read in full, which shows that the note above came from the
  // stop and not from the reply.
  EXPECT_EQ(ExchangeLog::maskedReply(reply, "application/json"), reply);
}

}  // namespace
