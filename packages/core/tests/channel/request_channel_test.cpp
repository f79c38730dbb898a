#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "palvex/core/channel/RequestChannel.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;

// Upper case, as UUID::string() writes it, because the expected texts below spell it out. The
// literal has to parse, since the optional is dereferenced as it stands.
const UUID kID = *UUID::parse("0F8E2C4A-1B3D-4E5F-8A9B-C0D1E2F3A4B5");
const UUID kLocation = *UUID::parse("11111111-2222-4333-8444-555555555555");

// The text must be a date parseISO8601 accepts and the clock can hold; an empty optional is not
// handled here.
Date at(const char* text) { return *parseISO8601(text); }

// Built with two values that change on writing: the space in the path becomes %20, and the extra
// 750 ms are dropped. A test that compares a decoded copy with this request must first pass
// createdAt through wholeSeconds.
ActionRequest sampleRequest() {
  ActionRequest request;
  request.id = kID;
  request.actionID = "image.convert";
  request.context = PalvexContext::files({FileURL::path("/tmp/a b.png")}, FileKind::image, SelectionMode::single);
  request.parameter = InvocationParameter::option("png");
  request.createdAt = at("2026-01-31T09:05:00Z") + 750ms;
  request.sourceVersion = "1.0";
  return request;
}

TEST(RequestURL, BuildAndParse) {
  EXPECT_EQ(IPCContracts::requestURL(kID), "palvex://request?id=0F8E2C4A-1B3D-4E5F-8A9B-C0D1E2F3A4B5");
  // Random identifiers check that requestID undoes requestURL for more than the one fixed value.
  for (int i = 0; i < 20; ++i) {
    const UUID id = UUID::random();
    EXPECT_EQ(IPCContracts::requestID(IPCContracts::requestURL(id)), id);
  }

  const std::string uuid = kID.string();
  std::string lower = uuid;
  // The cast to unsigned char comes first because std::tolower is undefined for negative char
  // values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Row {
    std::string url;
    bool accepted;
  };
  // The first "id" decides: a later bad one is ignored, while a first one that is empty or has no
  // value refuses the URL even if a good one follows. Scheme and host must match exactly,
  // including case, with no user or port, but a path, other query items and a fragment do no harm.
  // Percent escapes are decoded before the identifier is read, so %30F8E... is 0F8E..., and a
  // stray % at the end refuses the URL.
  const Row rows[] = {
      {"palvex://request?id=" + lower, true},
      {"palvex://request?x=1&id=" + uuid, true},
      {"palvex://request/x?a=1&id=" + uuid + "#frag", true},
      {"palvex://request?id=" + uuid + "&id=not-a-uuid", true},
      {"palvex://request?id=%30F8E2C4A-1B3D-4E5F-8A9B-C0D1E2F3A4B5", true},
      {"palvex://open?id=" + uuid, false},
      {"PALVEX://request?id=" + uuid, false},
      {"other://request?id=" + uuid, false},
      {"palvex://REQUEST?id=" + uuid, false},
      {"palvex:request?id=" + uuid, false},
      {"palvex://user@request?id=" + uuid, false},
      {"palvex://request:80?id=" + uuid, false},
      {"palvex://request?id&id=" + uuid, false},
      {"palvex://request?id=&id=" + uuid, false},
      {"palvex://request?id=not-a-uuid", false},
      {"palvex://request?id=" + uuid + "0", false},
      {"palvex://request?id=../../" + uuid, false},
      {"palvex://request?id=%2F" + uuid, false},
      {"palvex://request", false},
      {"palvex://request?", false},
      {"palvex://request#id=" + uuid, false},
      {"palvex://request?id=" + uuid + "%", false},
      {"palvex://request?id= " + uuid, false},
      {"", false},
  };
  for (const auto& row : rows) {
    auto parsed = IPCContracts::requestID(row.url);
    EXPECT_EQ(parsed.has_value(), row.accepted) << row.url;
    // Both conditions are needed: after a failed expectation above, parsed may be empty and must
    // not be dereferenced.
    if (row.accepted && parsed) {
      EXPECT_EQ(*parsed, kID) << row.url;
    }
  }
}

TEST(InvocationParameterJSON, CasesAndRefusals) {
  // The one key names the case and its value sits under "_0". Stored requests depend on these
  // exact names.
  EXPECT_EQ(Json(InvocationParameter::option("png")).dump(), R"({"option":{"_0":"png"}})");
  EXPECT_EQ(Json(InvocationParameter::location(kLocation)).dump(),
            R"({"location":{"_0":"11111111-2222-4333-8444-555555555555"}})");
  EXPECT_EQ(Json(InvocationParameter::application("org.gnu.Emacs")).dump(),
            R"({"application":{"_0":"org.gnu.Emacs"}})");

  struct Row {
    const char* json;
    std::optional<InvocationParameter> expected;  // none: refused
    // When null, any DecodingError will do and its text is not compared.
    const char* message = nullptr;
  };
  // Kept in a named string that outlives the rows, because they hold only its c_str() pointer.
  const std::string keyCount(kInvalidKeyCountMessage);
  // An unknown key beside one known case is ignored, but two known cases, or none, are refused
  // with the key count message. A lower-case identifier is read as the same UUID as its upper-case
  // form.
  const Row rows[] = {
      {R"({"option":{"_0":"png"},"extra":1})", InvocationParameter::option("png")},
      {R"({"location":{"_0":"11111111-2222-4333-8444-555555555555"}})", InvocationParameter::location(kLocation)},
      {R"({"location":{"_0":"0f8e2c4a-1b3d-4e5f-8a9b-c0d1e2f3a4b5"}})", InvocationParameter::location(kID)},
      {R"({"application":{"_0":"x"}})", InvocationParameter::application("x")},
      {R"({"option":{"_0":"a"},"location":{"_0":"11111111-2222-4333-8444-555555555555"}})", std::nullopt,
       keyCount.c_str()},
      {R"({})", std::nullopt, keyCount.c_str()},
      {R"({"option":{}})", std::nullopt},
      {R"({"option":{"_0":5}})", std::nullopt},
      {R"({"location":{"_0":"not-a-uuid"}})", std::nullopt},
  };
  for (const auto& row : rows) {
    const Json json = Json::parse(row.json);
    if (row.expected) {
      EXPECT_EQ(json.get<InvocationParameter>(), *row.expected) << row.json;
    } else {
      // A try block instead of EXPECT_THROW, because the message is compared too. An exception of
      // another type is not caught here and fails the test.
      try {
        (void)json.get<InvocationParameter>();
        ADD_FAILURE() << "accepted " << row.json;
      } catch (const DecodingError& error) {
        if (row.message) {
          EXPECT_EQ(std::string(error.what()), row.message) << row.json;
        }
      }
    }
  }
}

TEST(RequestRecords, RequestWrittenCompactSortedAndReadBack) {
  const ActionRequest request = sampleRequest();
  const std::string text = encodeRequest(request);
  // The exact text fixes the details a reader may rely on: sorted keys, no spaces, slashes escaped
  // as \/ and createdAt in whole seconds. The sample's 09:05:00.750 is written as 09:05:00Z.
  EXPECT_EQ(text,
            R"({"actionID":"image.convert","context":{"files":{"_0":["file:\/\/\/tmp\/a%20b.png"],"kind":"image",)"
            R"("selection":"single"}},"createdAt":"2026-01-31T09:05:00Z","id":"0F8E2C4A-1B3D-4E5F-8A9B-C0D1E2F3A4B5",)"
            R"("parameter":{"option":{"_0":"png"}},"sourceVersion":"1.0"})");

  // Only createdAt loses anything on the way, so it is the one field adjusted before comparing.
  ActionRequest expected = request;
  expected.createdAt = wholeSeconds(request.createdAt);
  EXPECT_EQ(decodeRequest(text), expected);

  // Without a parameter there is no key at all, and it reads back absent.
  ActionRequest plain = expected;
  plain.parameter.reset();
  plain.context = PalvexContext::finderBackground(FileURL::path("/home/u", true));
  const std::string plainText = encodeRequest(plain);
  const Json keys = Json::parse(plainText);
  std::vector<std::string> names;
  for (const auto& [key, value] : keys.items()) names.push_back(key);
  EXPECT_EQ(names, (std::vector<std::string>{"actionID", "context", "createdAt", "id", "sourceVersion"}));
  // Guards against an absent parameter being written as a null value instead of being left out.
  EXPECT_EQ(plainText.find("null"), std::string::npos);
  EXPECT_EQ(decodeRequest(plainText), plain);
}

TEST(RequestRecords, ResultWrittenCompactSortedAndReadBack) {
  ActionResult result;
  result.requestID = kID;
  result.succeeded = {FileURL::path("/x/a.png")};
  // The second failure belongs to no file, so its object has a reason and no "url" key at all.
  result.failures = {{FileURL::path("/x/b.png"), "Bad file"}, {std::nullopt, "Gave up"}};
  // The true flag marks a folder, which shows in the written URL as the trailing slash of out\/.
  result.outputURLs = {FileURL::path("/x/out", true)};
  result.warnings = {"careful"};
  result.duration = 1.25;
  const std::string text = encodeResult(result);
  EXPECT_EQ(text,
            R"({"duration":1.25,"failures":[{"reason":"Bad file","url":"file:\/\/\/x\/b.png"},{"reason":"Gave up"}],)"
            R"("outputURLs":["file:\/\/\/x\/out\/"],"requestID":"0F8E2C4A-1B3D-4E5F-8A9B-C0D1E2F3A4B5",)"
            R"("succeeded":["file:\/\/\/x\/a.png"],"warnings":["careful"]})");
  EXPECT_EQ(decodeResult(text), result);
  EXPECT_FALSE(result.isCompleteSuccess());

  // An untouched result counts as a complete success. Its lists are still written as [] and its
  // duration as 0.0, because a reader refuses a result that lacks such keys.
  ActionResult empty;
  empty.requestID = kID;
  EXPECT_TRUE(empty.isCompleteSuccess());
  EXPECT_EQ(encodeResult(empty),
            R"({"duration":0.0,"failures":[],"outputURLs":[],"requestID":"0F8E2C4A-1B3D-4E5F-8A9B-C0D1E2F3A4B5",)"
            R"("succeeded":[],"warnings":[]})");
}

TEST(RequestRecords, ReadingRules) {
  Json request = Json::parse(encodeRequest(sampleRequest()));
  // The single failure has no URL, so the "result as written" row also proves that a failure with
  // only a reason can be read.
  Json result = Json::parse(encodeResult(ActionResult{kID, {}, {{std::nullopt, "r"}}, {}, {}, 2}));
  struct Row {
    const char* what;
    Json json;
    bool isRequest;
    bool accepted;
  };
  // The document is taken by value, so each row alters its own copy and the base request and
  // result stay intact for the rows after it.
  auto without = [](Json json, const char* key) {
    json.erase(key);
    return json;
  };
  auto with = [](Json json, const char* key, Json value) {
    json[key] = std::move(value);
    return json;
  };
  // Of the request keys removed here, only "parameter" may be missing. Dates must be whole seconds
  // in the Z form: 10:05:00+01:00 is the same instant as 09:05:00Z and is still refused. Durations
  // must be numbers, so neither "2" nor true is converted.
  const Row rows[] = {
      {"request as written", request, true, true},
      {"unknown key", with(request, "extra", 1), true, true},
      {"no parameter", without(request, "parameter"), true, true},
      {"no id", without(request, "id"), true, false},
      {"no actionID", without(request, "actionID"), true, false},
      {"no context", without(request, "context"), true, false},
      {"no createdAt", without(request, "createdAt"), true, false},
      {"no sourceVersion", without(request, "sourceVersion"), true, false},
      {"fraction of a second", with(request, "createdAt", "2026-01-31T09:05:00.5Z"), true, false},
      {"offset", with(request, "createdAt", "2026-01-31T10:05:00+01:00"), true, false},
      {"relative file URL", with(request, "context", Json::parse(R"({"folder":{"_0":"file:x/"}})")), true, false},
      {"web URL", with(request, "context", Json::parse(R"({"folder":{"_0":"https://a/"}})")), true, false},
      {"result as written", result, false, true},
      {"result with unknown key", with(result, "extra", "x"), false, true},
      {"result without warnings", without(result, "warnings"), false, false},
      {"result without duration", without(result, "duration"), false, false},
      {"duration as text", with(result, "duration", "2"), false, false},
      {"duration as flag", with(result, "duration", true), false, false},
      {"failure without reason", with(result, "failures", Json::parse(R"([{"url":"file:///a"}])")), false, false},
  };
  for (const auto& row : rows) {
    const std::string text = row.json.dump();
    bool accepted = true;
    // Only a DecodingError counts as a refusal. Any other exception leaves the loop and fails the
    // test, which keeps callers able to catch that one type.
    try {
      if (row.isRequest) (void)decodeRequest(text); else (void)decodeResult(text);
    } catch (const DecodingError&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, row.accepted) << row.what;
  }
  // Broken syntax and a wrong top-level type must surface as the same error type as a missing key.
  EXPECT_THROW(decodeRequest("{\"id\":"), DecodingError);
  EXPECT_THROW(decodeRequest("[]"), DecodingError);
}

TEST(RequestRecords, DeeplyNestedRecordsAreRefusedWithoutExhaustingTheStack) {
  // A keyed case whose payload holds the same key, 70,000 levels deep.
  std::string context;
  for (int i = 0; i < 70000; ++i) context += R"({"files":)";
  // One closing brace for each level opened above, so the text is balanced JSON and cannot be
  // refused merely for being cut short.
  context += "{}" + std::string(70000, '}');
  const std::string text = R"({"actionID":"image.convert","context":)" + context +
                           R"(,"createdAt":"2026-01-31T09:05:00Z","id":"0F8E2C4A-1B3D-4E5F-8A9B-C0D1E2F3A4B5",)"
                           R"("sourceVersion":"1.0"})";
  EXPECT_THROW(decodeRequest(text), DecodingError);
}

TEST(RequestRecords, ExpiryAndInputs) {
  ActionRequest request = sampleRequest();
  const Date now = request.createdAt;
  struct Row {
    std::chrono::milliseconds age;
    bool expired;
  };
  // The limit is 600 s and only a greater age expires. The 600.5 s row shows that ages are not cut
  // to whole seconds first, and the -30 s row that a request dated in the future is not expired.
  for (const Row& row : {Row{600s, false}, Row{601s, true}, Row{600500ms, true}, Row{0s, false}, Row{-30s, false}})
    EXPECT_EQ(request.isExpired(now + row.age), row.expired) << row.age.count();

  const FileURL folder = FileURL::path("/home/u/Folder", true);
  request.context = PalvexContext::folder(folder);
  EXPECT_EQ(request.inputURLs(), std::vector<FileURL>{folder});
  request.context = PalvexContext::finderBackground(folder);
  EXPECT_EQ(request.inputURLs(), std::vector<FileURL>{folder});
  // Deliberately out of alphabetical order: inputURLs has to keep the order of the selection, not
  // sort it.
  const std::vector<FileURL> files{FileURL::path("/b"), FileURL::path("/a"), FileURL::path("/c")};
  request.context = PalvexContext::files(files, FileKind::generic, SelectionMode::multiple);
  EXPECT_EQ(request.inputURLs(), files);
}

TEST(RequestRecords, ExpiryNeverOverflows) {
  struct Row {
    const char* what;
    Date createdAt;
    Date now;
    bool expired;
  };
  // The span from Date::min() to Date::max() is too large for the duration a Date is counted in,
  // so subtracting them directly would overflow and could turn the answer around. The last row
  // lies exactly on the limit: its age is 600 s, which is not more than 600 s.
  const Row rows[] = {
      {"written in 1700", at("1700-01-01T00:00:00Z"), at("2026-01-31T09:05:00Z"), true},
      {"written at the earliest date, read at the latest", Date::min(), Date::max(), true},
      {"written at the latest date, read at the earliest", Date::max(), Date::min(), false},
      {"written in 2262", at("2262-04-11T23:47:16Z"), at("2026-01-31T09:05:00Z"), false},
      {"ten minutes before the latest date", Date::max() - 600s, Date::max(), false},
  };
  for (const auto& row : rows) {
    ActionRequest request = sampleRequest();
    request.createdAt = row.createdAt;
    EXPECT_EQ(request.isExpired(row.now), row.expired) << row.what;
  }

  // A date the clock cannot hold is refused, with the reason.
  Json request = Json::parse(encodeRequest(sampleRequest()));
  // Well-formed, but later than the 2262 date used above, near the end of what a Date can hold. It
  // must be refused, not wrapped round to some other year.
  request["createdAt"] = "2300-01-01T00:00:00Z";
  try {
    (void)decodeRequest(request.dump());
    ADD_FAILURE() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_NE(std::string(error.what()).find("outside the range"), std::string::npos) << error.what();
  }
}

TEST(RequestRecords, TextThatIsNotUTF8) {
  // File locations are always ASCII in the file, whatever bytes the name holds.
  ActionRequest request = sampleRequest();
  // Whole seconds from the start, so the round trip can be compared directly.
  request.createdAt = wholeSeconds(request.createdAt);
  request.context = PalvexContext::files({FileURL::path("/tmp/caf\xe9.png")}, FileKind::image, SelectionMode::single);
  EXPECT_EQ(decodeRequest(encodeRequest(request)), request);

  // A text that is not UTF-8 fails that request with a reason naming the value.
  request.parameter = InvocationParameter::application("bad\xff");
  try {
    (void)encodeRequest(request);
    ADD_FAILURE() << "encoded";
  } catch (const EncodingError& error) {
    // The path joins the keys from the record's root with dots, which lets a reader of the message
    // find the value at fault.
    EXPECT_EQ(std::string(error.what()),
              "The request's value at \"parameter.application._0\" is not valid UTF-8.");
  }

  // A result is still written: the unreadable bytes of a message show as U+FFFD.
  ActionResult result;
  result.requestID = kID;
  result.failures = {{FileURL::path("/tmp/caf\xe9"), "Cannot open caf\xe9"}};
  result.warnings = {"\xc3"};
  const ActionResult back = decodeResult(encodeResult(result));
  // The URL comes back byte for byte because its odd byte travels percent-encoded. Only the free
  // text next to it is changed by the replacement.
  EXPECT_EQ(back.failures.at(0).url, result.failures[0].url);
  // The bytes EF BF BD are U+FFFD in UTF-8. The lone E9 here, and the lone lead byte C3 in the
  // warning, each become one such character.
  EXPECT_EQ(back.failures[0].reason, "Cannot open caf\xef\xbf\xbd");
  EXPECT_EQ(back.warnings, std::vector<std::string>{"\xef\xbf\xbd"});

  // JSON has no way to write NaN, so encoding must fail even though bad text in the same result is
  // let through.
  result.duration = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(encodeResult(result), EncodingError);
}

}  // namespace
}  // namespace palvex
