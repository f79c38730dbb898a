/*
 * Provides the labels, hints and footers of the preferences page, the AI service page and the list
 * of featured apps. The texts are fixed wording without values to fill in, so their keys carry no
 * specifiers. They sit in one constant array, and the accessor at the end exposes it as a view
 * that allAreas() appends as its last area. Several sentences describe behaviour, such as when
 * data is sent or where a key is kept, so they have to change when that behaviour does.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// Two similar settings are kept apart: prefs.output is about an action replacing the file it works
// on, prefs.conflict about a name that is already taken. Their last choices differ in key as well,
// .overwrite against .replace. Under prefs.ai.hint the last part of the key names the service, and
// its spelling counts, capitals included: openAI, not openai. The featured-apps texts separate
// outcomes that all show no list: products.failed for a load that went wrong,
// products.notConfigured for a build without a server, and products.empty for a list with nothing
// in it.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // The preferences page
    {"prefs.group.general", "General"},
    {"prefs.general.footer", "Palvex keeps running in the background so the file manager's menu can reach it."},
    {"prefs.launchAtLogin", "Start Palvex when you log in"},
    {"prefs.updates", "Updates"},
    {"prefs.updates.packageManager", "Palvex is updated by your package manager, with the rest of the system."},
    {"prefs.showMenuBarIcon", "Show the status icon in the top bar"},
    {"prefs.quit.label", "Palvex"},
    {"prefs.quit", "Quit Palvex"},
    {"prefs.group.appearance", "Appearance"},
    {"prefs.appearance", "Appearance"},
    {"prefs.appearance.system", "System"},
    {"prefs.appearance.light", "Light"},
    {"prefs.appearance.dark", "Dark"},
    {"prefs.group.menu", "Menu"},
    {"prefs.showMenuIcons", "Show icons in the menu"},
    {"prefs.collapseRarelyUsed", "Collapse rarely used actions"},
    {"prefs.watchExternalVolumes", "Show the menu on external drives"},
    {"prefs.collapseRarelyUsed.hint", "Actions you seldom use move into a \"More\" submenu."},
    {"prefs.watchExternalVolumes.hint", "Turn this off if the menu slows down browsing of network or USB drives."},
    {"prefs.group.files", "Files"},
    {"prefs.files.footer", "These apply to every action that writes files."},
    {"prefs.output", "When an action could replace its file"},
    {"prefs.output.ask", "Ask"},
    {"prefs.output.keepBoth", "Keep both"},
    {"prefs.output.overwrite", "Overwrite"},
    {"prefs.conflict", "When a file of that name exists"},
    {"prefs.conflict.ask", "Ask"},
    {"prefs.conflict.keepBoth", "Keep both"},
    {"prefs.conflict.replace", "Replace"},
    {"prefs.revealResults", "Show results in the file manager"},
    // The AI service page
    {"prefs.aiService", "AI Service"},
    {"prefs.ai.back", "Back to Preferences"},
    {"prefs.ai.section.provider", "Service"},
    {"prefs.ai.intro",
     "Smart features send a short description of your files to the service you choose here. Nothing is sent until "
     "you use one of them."},
    {"prefs.ai.provider", "Service"},
    {"prefs.ai.hint.openAI", "Uses your OpenAI API key."},
    {"prefs.ai.hint.claude", "Uses your Anthropic API key."},
    {"prefs.ai.hint.gemini", "Uses your Google AI Studio API key."},
    {"prefs.ai.hint.deepSeek", "Uses your DeepSeek API key."},
    {"prefs.ai.hint.qwen", "Uses your Alibaba Cloud Model Studio API key."},
    {"prefs.ai.hint.moonshot", "Uses your Moonshot AI API key."},
    {"prefs.ai.hint.zhipu", "Uses your Zhipu AI API key."},
    {"prefs.ai.hint.openRouter", "Uses your OpenRouter API key; the model name picks the vendor."},
    {"prefs.ai.hint.compatible", "Any server that speaks the OpenAI chat-completions protocol. Enter its address."},
    {"prefs.ai.hint.ollama", "Runs on this computer through Ollama; no key and no internet needed."},
    {"prefs.ai.hint.lmStudio", "Runs on this computer through LM Studio's local server; no key needed."},
    {"prefs.ai.getKey", "Get a Key"},
    {"prefs.ai.provider.footer", "You can change the service at any time; each keeps its own key."},
    {"prefs.ai.section.credentials", "Access"},
    {"prefs.ai.apiKey", "API key"},
    {"prefs.ai.keyConfigured", "A key is stored; type to replace it"},
    {"prefs.ai.keyPlaceholder", "Paste your API key"},
    {"prefs.ai.keyNotNeeded", "Not needed"},
    {"prefs.ai.keyStatus", "Stored key"},
    {"prefs.ai.keySaved", "Saved in the keyring"},
    {"prefs.ai.removeKey", "Remove"},
    {"prefs.ai.model", "Model"},
    {"prefs.ai.modelName", "Model name"},
    {"prefs.ai.baseURL", "Endpoint"},
    {"prefs.ai.baseURLExample", "https://api.example.com/v1"},
    {"prefs.ai.baseURLInvalid", "Use an https address, or http on this computer (localhost)."},
    {"prefs.ai.keyHint", "The key is kept in your keyring and sent only to this service."},
    {"prefs.ai.localHint", "Start the local server before testing the connection."},
    {"prefs.ai.testConnection", "Test Connection"},
    {"prefs.ai.test.footer", "Sends one short message to check the service, model and key."},
    // The featured-apps page
    {"products.section", "More apps from the makers of Palvex"},
    {"products.subtitle", "Click an app to open its web page."},
    {"products.loading", "Loading…"},
    {"products.failed", "The list could not be loaded."},
    {"products.notConfigured", "This build has no list of featured apps: no server for it is configured."},
    {"products.retry", "Try Again"},
    {"products.empty", "No apps to show right now."},
    {"products.installed", "Installed"},
});

}  // namespace

// The element type is const, so a caller can read the shared pairs but not alter them through the
// view. The array is a compile-time constant, so the view is usable even while other static
// objects are still being initialised. The sentence about updates by the package manager also
// stands in Permissions.cpp under about.updates.packageManager, so a new wording belongs in both
// places.
std::span<const L10nEntry> preferencesTexts() { return kTexts; }

}  // namespace palvex::l10n
