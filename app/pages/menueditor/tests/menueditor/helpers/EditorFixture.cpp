/*
 * Builds a working application environment for the editor's tests and reads enabled actions back
 * out of a parsed menu document. The constructor writes the given documents first, then prepares
 * the catalogue, the companion answers and the open-app store, and creates the environment from
 * them last, so start-up already sees the files. The environment gets a bare pointer to the
 * catalogue and posts into the fixture's main queue, so both have to outlive it. Tests act through
 * the environment and then compare the files under the container's "config" folder.
 */
#include "helpers/EditorFixture.hpp"

#include "palvex/pipeline/CompanionAppRegistry.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/CredentialStore.hpp"

namespace palvex::testing {

namespace {

// The archive companion, installed or not, with a version that takes hand-offs.
class TestCompanions final : public CompanionLocating {
 public:
  explicit TestCompanions(bool installed) : installed_(installed) {}
  std::optional<FileURL> installedURL(CompanionApp) override {
    if (!installed_) return std::nullopt;
    return FileURL::path("/usr/share/applications/bundlet.desktop");
  }
  std::optional<std::string> installedVersion(CompanionApp) override {
    if (!installed_) return std::nullopt;
    return std::string("99.0");
  }
  void open(const std::string&, const FileURL&) override {}
  void open(const std::string&) override {}
  void openApplication(const FileURL&) override {}

 private:
  bool installed_;
};

}  // namespace

EditorFixture::EditorFixture(EditorFixtureOptions options) : sharedContainer_(options.sharedContainer) {
  const auto config = containerPath() / "config";
  std::filesystem::create_directories(config);
  for (const auto& [name, bytes] : options.documents) writeFile(config / name, bytes);

  if (options.desktopApplications) {
    catalog_ = std::make_unique<ApplicationCatalog>();
  } else {
    // These lookups answer with nothing, so applications installed on the machine running the
    // tests cannot change a result.
    ApplicationCatalog::Lookups none;
    none.applicationURL = [](std::string_view) { return std::optional<FileURL>(); };
    none.applications = [](const FileURL&) { return std::vector<InstalledApplication>(); };
    none.defaultApplication = [](const FileURL&) { return std::optional<InstalledApplication>(); };
    none.displayName = [](const FileURL&) { return std::string(); };
    none.companionInstalled = [](std::string_view) { return false; };
    catalog_ = std::make_unique<ApplicationCatalog>(std::move(none));
  }

  // The option has three states: empty means not installed, false means installed with the
  // extension off, and true means installed with it on.
  const bool installed = options.bundletExtensionEnabled.has_value();
  const bool extensionOn = options.bundletExtensionEnabled.value_or(false);
  AppEnvironment::Options environmentOptions;
  environmentOptions.postToMain = main_.poster();
  environmentOptions.revealResults = [](const std::vector<FileURL>&) {};
  environmentOptions.applications = catalog_.get();
  environmentOptions.companionMonitor.scheduler = clock_;
  // The flag is captured by value because the probe can be called after this constructor has
  // returned.
  environmentOptions.companionMonitor.probe = [extensionOn](const std::string&) { return extensionOn; };
  environmentOptions.companionMonitor.open = [] { return false; };
  environmentOptions.companionMonitor.openWebPage = [](std::string_view) { return false; };
  environmentOptions.companionMonitor.watchApplications = [](std::function<void()>) {
    return std::shared_ptr<void>();
  };
  const FileURL container = FileURL::path(containerPath().string(), true);
  OpenAppStore::ApplicationLookup lookup = [](std::string_view) { return std::optional<std::filesystem::path>(); };
  if (options.desktopApplications) lookup = InstalledApplications::applicationFile;
  auto openApps = std::make_shared<OpenAppStore>(container, std::make_shared<ConfigurationPublisher>(clock_, [] {}),
                                                 std::move(lookup), InstalledApplications::read);
  environment_ = std::make_unique<AppEnvironment>(
      container, std::make_shared<InMemoryLoginItem>(), ExecutorRegistry({}), nullptr, nullptr,
      std::make_shared<InMemoryCredentialStore>(), nullptr, std::move(openApps),
      std::make_shared<TestCompanions>(installed), [](const ActionFeedback&) {}, std::move(environmentOptions));
  // The environment's first companion check.
  main_.runPending();
}

EditorFixture::~EditorFixture() {
  // The environment goes while the queue and the catalogue still exist. The queue then runs once
  // more, so tasks left in it are run here.
  environment_.reset();
  main_.runPending();
}

std::filesystem::path EditorFixture::containerPath() const {
  // The flag is set in the constructor's initialiser list, because the constructor's first
  // statement already calls this function.
  if (sharedContainer_) return AppGroup::containerURL().path();
  return scratch_.path() / "container";
}

Json EditorFixture::documentJSON(const std::string& name) const { return Json::parse(document(name)); }

std::vector<std::string> storedEnabled(const Json& configuration, const std::string& sceneKey,
                                       const std::string& group) {
  std::vector<std::string> ids;
  // Order in the document is kept, and a disabled placement is skipped: a on, b off, c on gives a,
  // c. A missing key makes at() throw, which fails the test instead of returning an empty list.
  for (const auto& entry : configuration.at("scenes").at(sceneKey)) {
    if (entry.at("group").get<std::string>() != group) continue;
    for (const auto& placement : entry.at("placements")) {
      if (placement.at("isEnabled").get<bool>()) ids.push_back(placement.at("actionID").get<std::string>());
    }
  }
  return ids;
}

}  // namespace palvex::testing
