// A click: one request file in the shared queue, then the application woken
// over the session bus, or the broadcast when nobody answers.

#include <gtest/gtest.h>

#include <chrono>

#include "ModuleHarness.hpp"
#include "helpers/Fixture.hpp"
#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/platform/DistributedNotifications.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex::extension_testing {
namespace {

using namespace std::chrono_literals;

const FakeFile kImage = FakeFile::path("/home/u/photo.png", "image/png");
const FakeFile kPDF = FakeFile::path("/home/u/report.pdf", "application/pdf");
const FakeFile kText = FakeFile::path("/home/u/notes.txt", "text/plain");

// Both helpers list the queue folder afresh on each call, so they see what is on disk at that
// moment and nothing from an earlier click.
class DispatchTest : public ExtensionTest {
 protected:
  // The one request file of the queue, read raw.
  Json onlyRequest() const {
    // The count is checked before the first name is used. It throws because gtest's ASSERT macros
    // cannot be used in a function that returns a value; the exception fails the test and reports
    // the count.
    const auto names = entries(requestsFolder());
    if (names.size() != 1) throw std::runtime_error("expected one request file, found " + std::to_string(names.size()));
    return parseJson(palvex::testing::readFile(requestsFolder() / *names.begin()));
  }
  // Needs a queue with at least one entry, as the set's begin() is dereferenced unchecked; the
  // test calls onlyRequest() first, which throws unless there is exactly one.
  std::string onlyRequestName() const { return *entries(requestsFolder()).begin(); }
};

TEST_F(DispatchTest, AClickWritesOneRequestAndOpensItsURL) {
  struct Case {
    std::string entry;
    std::string actionID;
    std::optional<Json> parameter;
  };
  // The part after the slash becomes the parameter: "Palvex::image.convert/png" must give the
  // action "image.convert" with {"option": {"_0": "png"}}, while an entry without a slash gives no
  // parameter.
  const Case cases[] = {
      {"Palvex::image.convert/png", "image.convert", Json{{"option", {{"_0", "png"}}}}},
      {"Palvex::file.copyPath", "file.copyPath", std::nullopt},
  };
  FakeApplicationService application;
  Provider provider;
  for (const auto& c : cases) {
    // Drops the previous case's request, or onlyRequest() would find two files and throw.
    std::filesystem::remove_all(requestsFolder());
    // The fake application serves both cases and its list of calls keeps growing, so each case
    // waits for one call more than it started with.
    const std::size_t callsBefore = application.openCalls().size();
    const Menu menu = provider.fileItems({kImage});
    const auto before = std::chrono::system_clock::now();
    menu.find(c.entry).activate();
    ASSERT_TRUE(iterateUntil([&] { return application.openCalls().size() == callsBefore + 1; })) << c.entry;

    const Json request = onlyRequest();
    std::set<std::string> keys;
    for (const auto& [key, value] : request.items()) keys.insert(key);
    // The whole key set is compared, so an unexpected key fails as well as a missing one. Without
    // an option the "parameter" key must be absent, not null.
    std::set<std::string> expectedKeys{"actionID", "context", "createdAt", "id", "sourceVersion"};
    if (c.parameter) expectedKeys.insert("parameter");
    EXPECT_EQ(keys, expectedKeys) << c.entry;
    EXPECT_EQ(request["actionID"], c.actionID);
    if (c.parameter) {
      EXPECT_EQ(request["parameter"], *c.parameter);
    }
    EXPECT_EQ(request["context"], (Json{{"files",
                                          {{"_0", Json::array({"file:///home/u/photo.png"})},
                                           {"kind", "image"},
                                           {"selection", "single"}}}}));
    EXPECT_EQ(request["sourceVersion"], PALVEX_MODULE_VERSION);
    const auto createdAt = parseISO8601(request["createdAt"].get<std::string>());
    ASSERT_TRUE(createdAt);
    // The lower bound is cut to whole seconds because the stamp may carry no fraction: a click at
    // 14:30:05.700 stamped 14:30:05 would otherwise seem to come before it.
    EXPECT_GE(*createdAt, std::chrono::floor<std::chrono::seconds>(before));
    EXPECT_LE(*createdAt, std::chrono::system_clock::now());
    const auto id = UUID::parse(request["id"].get<std::string>());
    ASSERT_TRUE(id);
    // The file is named after the id inside it, and the same id goes into the opened URL, so the
    // URL alone is enough to find the request.
    EXPECT_EQ(onlyRequestName(), id->string() + ".json");
    // The whole file is the channel's own encoding, so the application reads it back.
    EXPECT_EQ(decodeRequest(palvex::testing::readFile(requestsFolder() / onlyRequestName())).id, *id);

    EXPECT_EQ(application.openCalls().back(), std::vector<std::string>{"palvex://request?id=" + id->string()});
    EXPECT_TRUE(log.contains("Dispatch " + c.actionID + " for 1 item(s)")) << log.text();
  }
}

TEST_F(DispatchTest, AnOlderMenuStillRunsItsOwnEntryOnItsOwnItems) {
  FakeApplicationService application;
  Provider provider;
  const Menu older = provider.fileItems({kImage});
  // Both menus come from one provider and stay alive together. If entries looked up the provider's
  // latest selection when clicked, the older menu's click would act on the PDF and the text file.
  const Menu newer = provider.fileItems({kPDF, kText});  // built after, while the older one stays open

  older.find("Palvex::image.rotate/left").activate();
  ASSERT_TRUE(iterateUntil([&] { return application.openCalls().size() == 1; }));
  Json request = onlyRequest();
  EXPECT_EQ(request["actionID"], "image.rotate");
  EXPECT_EQ(request["parameter"], (Json{{"option", {{"_0", "left"}}}}));
  EXPECT_EQ(request["context"]["files"]["_0"], Json::array({"file:///home/u/photo.png"}));

  // Only the queue is emptied here. The fake application still remembers the first call, so the
  // next wait is for a total of two.
  std::filesystem::remove_all(requestsFolder());
  newer.find("Palvex::file.compress/zip").activate();
  ASSERT_TRUE(iterateUntil([&] { return application.openCalls().size() == 2; }));
  request = onlyRequest();
  EXPECT_EQ(request["actionID"], "file.compress");
  // The URLs must keep the order of the selection, since JSON arrays compare element by element.
  EXPECT_EQ(request["context"]["files"]["_0"], Json::array({"file:///home/u/report.pdf", "file:///home/u/notes.txt"}));
  EXPECT_EQ(request["context"]["files"]["selection"], "multiple");
  EXPECT_TRUE(log.contains("Dispatch file.compress for 2 item(s)")) << log.text();
}

TEST_F(DispatchTest, ANameThatIsNotUTF8TravelsAsItsEscapedURL) {
  FakeFile latin1;
  // The byte E9 on its own is not valid UTF-8, so the decoded name could not be stored as JSON
  // text. The percent-escaped URL is plain ASCII and must arrive unchanged, neither decoded nor
  // escaped again as %25E9.
  latin1.uri = "file:///home/u/caf%E9.png";  // "café.png" in Latin-1
  latin1.mimeType = "image/png";
  FakeApplicationService application;
  Provider provider;
  const Menu menu = provider.fileItems({latin1});
  ASSERT_FALSE(menu.isNull());
  menu.find("Palvex::image.rotate/left").activate();
  ASSERT_TRUE(iterateUntil([&] { return application.openCalls().size() == 1; })) << log.text();
  EXPECT_EQ(onlyRequest()["context"]["files"]["_0"], Json::array({"file:///home/u/caf%E9.png"}));
}

TEST_F(DispatchTest, WithoutTheApplicationTheRequestIsBroadcast) {
  int posted = 0;
  // Subscribes before the click, as a broadcast is not kept for later listeners. No
  // FakeApplicationService exists in this test, so opening the URL fails and the broadcast is what
  // remains.
  DistributedNotificationObserver observer(std::string(IPCContracts::requestPostedNotification), [&] { ++posted; });
  Provider provider;
  provider.fileItems({kImage}).find("Palvex::file.copyPath").activate();

  ASSERT_TRUE(iterateUntil([&] { return posted == 1; })) << log.text();
  EXPECT_TRUE(log.contains("com.tomsel.palvex/ipc error: open request URL failed: GLibError")) << log.text();
  // The request waits in the queue for the application's next drain.
  EXPECT_EQ(onlyRequest()["actionID"], "file.copyPath");
}

TEST_F(DispatchTest, ARequestThatCannotBeWrittenWakesNothing) {
  std::filesystem::create_directories(container());
  // A plain file where the queue folder belongs makes every write into it fail, whatever rights
  // the test runs with.
  palvex::testing::writeFile(requestsFolder(), "not a folder");
  FakeApplicationService application;
  // The fake application and the observer are both in place, so a wake by either route would be
  // recorded.
  int posted = 0;
  DistributedNotificationObserver observer(std::string(IPCContracts::requestPostedNotification), [&] { ++posted; });
  Provider provider;
  provider.fileItems({kImage}).find("Palvex::file.copyPath").activate();

  // Something that must not happen cannot be waited for, so the loop runs for a fixed 300 ms to
  // give a wrong call or broadcast time to arrive.
  iterateFor(300ms);
  EXPECT_TRUE(application.openCalls().empty());
  EXPECT_EQ(posted, 0);
  EXPECT_TRUE(log.contains("com.tomsel.palvex/ipc error: Failed to enqueue request ")) << log.text();
  // The failed write must also leave the obstacle as it was, not replace it with a folder.
  EXPECT_EQ(palvex::testing::readFile(requestsFolder()), "not a folder");
}

TEST_F(DispatchTest, StartingRemovesTheRequestFilesAKilledWriterLeftHalfWritten) {
  std::filesystem::create_directories(requestsFolder());
  // The leading dot and the ".tmp-" suffix set this name apart from a finished request, which is
  // the bare id followed by ".json".
  const auto leftover = requestsFolder() / ("." + UUID::random().string() + ".json.tmp-" + UUID::random().string());
  palvex::testing::writeFile(leftover, "{\"actionID\": ");
  // Dated back a day, so the file cannot pass for one that another process is still writing.
  std::filesystem::last_write_time(leftover, std::filesystem::last_write_time(leftover) - 24h);

  // Creating the provider is the only trigger: no menu is built and nothing is clicked. The wait
  // allows the removal to finish after the constructor returns.
  Provider provider;
  EXPECT_TRUE(iterateUntil([&] { return !std::filesystem::exists(leftover); }));
}

}  // namespace
}  // namespace palvex::extension_testing
