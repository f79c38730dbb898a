/*
 * Turns a stored menu configuration into the entries shown for one context. The compose walk goes
 * through the scene's groups in order, drops placements that do not apply, and builds one or
 * several entries from each remaining action's parameter kind. Every entry that runs something
 * carries an invocation, while a submenu's parent carries none. Long groups may then have their
 * rarely used entries moved into a "more" submenu, and groups without entries produce no section.
 */
#include "palvex/core/menu/MenuComposer.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

namespace {

constexpr std::string_view kTitleSeparator = " \u00B7 ";

// The context's URLs without copying a selection's list.
class ContextURLs {
 public:
  // The pointer leads either into the context's own selection or to the member list, so this
  // object must not outlive the context. It must not be copied either, since the copy would point
  // at the first object's list.
  explicit ContextURLs(const PalvexContext& context) {
    if (const auto* files = context.asFiles()) {
      urls_ = &files->urls;
    } else {
      own_ = context.urls();
      urls_ = &own_;
    }
  }
  const std::vector<FileURL>& get() const { return *urls_; }

 private:
  std::vector<FileURL> own_;
  const std::vector<FileURL>* urls_ = nullptr;
};

std::optional<std::string> symbolIf(bool showIcons, const std::string& symbol) {
  if (!showIcons) return std::nullopt;
  return symbol;
}

// An action or option without a symbol stays without one, even when icons are on.
std::optional<std::string> symbolIf(bool showIcons, const std::optional<std::string>& symbol) {
  if (!showIcons) return std::nullopt;
  return symbol;
}

// Joins the action and a choice with a slash, so "file.copyTo" and "other" give
// "file.copyTo/other". Entries of different actions that offer the same choice thus keep distinct
// ids. The extra 1 in the reservation is for the slash.
std::string subID(const ActionID& action, std::string_view suffix) {
  std::string id;
  id.reserve(action.rawValue().size() + 1 + suffix.size());
  id.append(action.rawValue()).push_back('/');
  id.append(suffix);
  return id;
}

MenuItemModel entry(std::string id, std::string title, std::optional<std::string> symbol,
                    std::optional<ActionInvocation> invocation) {
  MenuItemModel item;
  item.id = std::move(id);
  item.title = std::move(title);
  item.symbol = std::move(symbol);
  item.invocation = std::move(invocation);
  return item;
}

// Actions that need no choice are invoked with the parameter left empty.
ActionInvocation invoke(const ActionID& action, std::optional<InvocationParameter> parameter = std::nullopt) {
  return ActionInvocation{action, std::move(parameter)};
}

MenuItemModel optionEntry(const ActionID& action, const QuickOption& option, bool showIcons) {
  return entry(subID(action, option.id), L10n::string(option.titleKey), symbolIf(showIcons, option.symbol),
               invoke(action, InvocationParameter::option(option.id)));
}

MenuItemModel locationEntry(const ActionID& action, const LocationChoice& location, bool showIcons) {
  static const std::string folderSymbol = "folder";
  return entry(subID(action, location.id.string()), location.displayName, symbolIf(showIcons, folderSymbol),
               invoke(action, InvocationParameter::location(location.id)));
}

// The same word goes into the id and the option parameter, so whoever handles the invocation
// recognises the choice by that word and not by its translated title. These entries carry no icon.
MenuItemModel fixedWordEntry(const ActionID& action, std::string_view word, std::string_view titleKey) {
  return entry(subID(action, word), L10n::string(titleKey), std::nullopt,
               invoke(action, InvocationParameter::option(std::string(word))));
}

// The parent keeps the plain action id but no invocation, because only its children run anything.
MenuItemModel submenuEntry(const ActionDefinition& definition, std::string title, bool showIcons,
                           std::vector<MenuItemModel> submenu) {
  MenuItemModel item = entry(definition.id.rawValue(), std::move(title), symbolIf(showIcons, definition.symbol),
                             std::nullopt);
  item.submenu = std::move(submenu);
  return item;
}

// The tool check comes first, so an option whose tool is not installed is dropped without looking
// at the files.
bool optionAvailable(const QuickOption& option, const std::vector<FileURL>& urls, const MenuComposeOptions& options) {
  if (option.requiredTool && !options.installedTools.contains(*option.requiredTool)) return false;
  return option.applies(urls);
}

// Yields a direct entry, a plain entry or a submenu, depending on how many options are left and on
// what the user has chosen to remember. An empty result means that no option fits and the action
// is left out of the menu.
std::optional<MenuItemModel> multipleChoiceItem(const ActionDefinition& definition, const QuickMultiChoice& spec,
                                                std::string title, const PalvexContext& context,
                                                const ActionPreferences& preferences,
                                                const MenuComposeOptions& options) {
  const ContextURLs urls(context);
  std::vector<QuickOption> offered = preferences.enabledOptions(definition);
  std::erase_if(offered, [&](const QuickOption& option) { return !optionAvailable(option, urls.get(), options); });

  // Holds pointers into offered and into the spec's tail, so neither list may change from here on.
  // The tail options come last and do not pass through the user's enabled options.
  std::vector<const QuickOption*> all;
  all.reserve(offered.size() + spec.tail.size());
  for (const auto& option : offered) all.push_back(&option);
  for (const auto& option : spec.tail)
    if (optionAvailable(option, urls.get(), options)) all.push_back(&option);
  if (all.empty()) return std::nullopt;

  const ActionID& id = definition.id;
  if (spec.rememberable) {
    // Only the offered options are searched, so a tail option is never the direct one. The title
    // names the option that will run, as in "Convert · PNG", because no submenu shows it.
    if (const QuickOption* direct = MenuComposer::directOption(definition, offered, preferences)) {
      title.append(kTitleSeparator).append(L10n::string(direct->titleKey));
      return entry(id.rawValue(), std::move(title), symbolIf(options.showIcons, definition.symbol),
                   invoke(id, InvocationParameter::option(direct->id)));
    }
  }
  // A submenu with one line would only cost a click, so the single option is put on the action
  // itself. The title stays without the option's name here.
  if (all.size() == 1) {
    return entry(id.rawValue(), std::move(title), symbolIf(options.showIcons, definition.symbol),
                 invoke(id, InvocationParameter::option(all.front()->id)));
  }
  std::vector<MenuItemModel> submenu;
  submenu.reserve(all.size());
  for (const QuickOption* option : all) submenu.push_back(optionEntry(id, *option, options.showIcons));
  return submenuEntry(definition, std::move(title), options.showIcons, std::move(submenu));
}

}  // namespace

// Sections follow the order of the configured groups, and entries follow the order of their
// placements. A placement yields nothing when it is switched off, unknown to the registry,
// unsuitable for the context or hidden by the options.
MenuModel MenuComposer::compose(const PalvexContext& context, const MenuConfiguration& configuration,
                                const ActionPreferences& preferences, const ActionRegistry& registry,
                                const MenuComposeOptions& options) {
  MenuModel model;
  const auto& groups = configuration.groups(context.scene());
  model.sections.reserve(groups.size());
  for (const auto& group : groups) {
    std::vector<MenuItemModel> entries;
    entries.reserve(group.placements.size());
    for (const auto& placement : group.placements) {
      if (!placement.isEnabled) continue;
      const ActionDefinition* definition = registry.find(placement.actionID);
      // A stored configuration can name an action that the registry does not have; such a
      // placement is passed over.
      if (!definition) continue;
      if (!definition->supports(context)) continue;
      if (options.hiddenActions.contains(definition->id)) continue;

      const QuickParameterSpec* spec = definition->parameterKind.quickSpec();
      // Script actions and open-with actions can each expand into several entries, so they are
      // handled here and not in item(), which returns at most one.
      if (spec && std::holds_alternative<QuickCustomActions>(*spec)) {
        auto items = customActionItems(*definition, context, preferences, registry, options);
        for (auto& item : items) entries.push_back(std::move(item));
      } else if (const auto* openApps = spec ? std::get_if<QuickOpenApps>(spec) : nullptr) {
        auto items = openAppItems(*definition, openApps->query, context, options);
        for (auto& item : items) entries.push_back(std::move(item));
      } else if (auto item = MenuComposer::item(*definition, context, preferences, options)) {
        entries.push_back(std::move(*item));
      }
    }
    // The extensions group is always shown in full. Collapsing comes before the emptiness check
    // but cannot empty a group, since it only moves entries into a submenu that stays in the list.
    if (group.group != MenuGroup::extensions && options.collapseRarelyUsed)
      entries = collapseRarelyUsed(std::move(entries), group.group, preferences, options);
    if (!entries.empty()) model.sections.push_back(MenuSectionModel{group.group, std::move(entries)});
  }
  return model;
}

// Picks the shape of the entry by the parameter kind: a plain entry without a quick parameter, a
// choice of options, or a submenu. Returns nothing when there is no choice to offer.
std::optional<MenuItemModel> MenuComposer::item(const ActionDefinition& definition, const PalvexContext& context,
                                                const ActionPreferences& preferences,
                                                const MenuComposeOptions& options) {
  const bool showIcons = options.showIcons;
  const ActionID& id = definition.id;
  std::string title = L10n::string(definition.nameKeyFor(context.scene()));
  // The entry stays in the menu when its companion is missing; only the title tells the user so.
  if (definition.companion && options.missingCompanions.contains(*definition.companion))
    title.append(kTitleSeparator).append(L10n::string("menu.companion.notInstalled"));

  const QuickParameterSpec* spec = definition.parameterKind.quickSpec();
  if (!spec) {  // no parameter, or a window the application opens
    return entry(id.rawValue(), std::move(title), symbolIf(showIcons, definition.symbol), invoke(id));
  }

  if (const auto* multi = std::get_if<QuickMultiChoice>(spec))
    return multipleChoiceItem(definition, *multi, std::move(title), context, preferences, options);

  std::vector<MenuItemModel> submenu;
  if (const auto* locations = std::get_if<QuickLocations>(spec)) {
    // The extra 1 is for the closing "other" entry, which keeps this submenu from ever being
    // empty.
    submenu.reserve(locations->leading.size() + options.locations.size() + 1);
    for (const auto& option : locations->leading) submenu.push_back(optionEntry(id, option, showIcons));
    for (const auto& location : options.locations) submenu.push_back(locationEntry(id, location, showIcons));
    submenu.push_back(fixedWordEntry(id, otherOption, "menu.location.other"));
  } else if (const auto* applications = std::get_if<QuickApplications>(spec)) {
    // The application lookup may be unset. The submenu then holds just the "other" entry.
    if (options.applications) {
      for (auto& application : options.applications(applications->source, context)) {
        // Built as a separate step because the next statement moves the bundle identifier away.
        // Arguments of one call have no fixed order, so building the id inside that call could
        // read an emptied string.
        std::string subId = subID(id, application.bundleIdentifier);
        submenu.push_back(entry(std::move(subId), std::move(application.displayName), std::nullopt,
                                invoke(id, InvocationParameter::application(std::move(application.bundleIdentifier)))));
      }
    }
    submenu.push_back(fixedWordEntry(id, otherOption, "menu.application.other"));
  } else if (std::holds_alternative<QuickNewFileTemplates>(*spec)) {
    // The 2 stands for the fixed entries that come before the templates.
    submenu.reserve(2 + options.newFileTemplates.size());
    submenu.push_back(fixedWordEntry(id, customNewFileOption, "menu.newFile.custom"));
    submenu.push_back(fixedWordEntry(id, fromTemplateOption, "menu.newFile.fromTemplate"));
    for (const auto& choice : options.newFileTemplates) {
      submenu.push_back(entry(subID(id, choice.id), choice.displayName, symbolIf(showIcons, choice.symbol),
                              invoke(id, InvocationParameter::option(choice.id))));
    }
  } else if (std::holds_alternative<QuickFavoriteLocationsOnly>(*spec)) {
    // There is no "other" entry to fall back on here, so without favourite locations the action
    // disappears instead of opening an empty submenu.
    if (options.locations.empty()) return std::nullopt;
    submenu.reserve(options.locations.size());
    for (const auto& location : options.locations) submenu.push_back(locationEntry(id, location, showIcons));
  } else {
    return std::nullopt;  // open-with and script actions are composed by the group walk
  }
  return submenuEntry(definition, std::move(title), showIcons, std::move(submenu));
}

// Finds the option to run without asking, or null when the user should choose. The result points
// into offered and is valid only as long as that list is. A remembered or fixed option that is no
// longer offered, for instance because its tool is gone, also gives null, so the caller falls back
// to its normal choice.
const QuickOption* MenuComposer::directOption(const ActionDefinition& definition,
                                              const std::vector<QuickOption>& offered,
                                              const ActionPreferences& preferences) {
  const QuickBehavior behavior = preferences.behavior(definition.id);
  const std::string* wanted = nullptr;
  // Declared outside the switch because wanted may point into it and is read after the switch
  // ends.
  std::optional<std::string> fixed;
  switch (behavior.kind()) {
    case QuickBehavior::Kind::askEveryTime:
      return nullptr;
    case QuickBehavior::Kind::rememberLast: {
      auto it = preferences.lastOptions.find(definition.id);
      // Nothing has been remembered for this action yet, so the user is asked.
      if (it == preferences.lastOptions.end()) return nullptr;
      wanted = &it->second;
      break;
    }
    case QuickBehavior::Kind::fixed:
      fixed = behavior.fixedOptionID();
      wanted = &*fixed;
      break;
  }
  for (const auto& option : offered)
    if (option.id == *wanted) return &option;
  return nullptr;
}

// Takes the script actions from the registry, in registry order; the placeholder's placement only
// decides where they appear. Each one still has to support the context.
std::vector<MenuItemModel> MenuComposer::customActionItems(const ActionDefinition& placeholder,
                                                           const PalvexContext& context,
                                                           const ActionPreferences& preferences,
                                                           const ActionRegistry& registry,
                                                           const MenuComposeOptions& options) {
  std::vector<MenuItemModel> items;
  for (const auto& id : registry.order()) {
    if (!id.isCustom()) continue;
    const ActionDefinition* definition = registry.find(id);
    if (!definition || !definition->supports(context)) continue;
    // A script action's name is its title as the user wrote it.
    items.push_back(entry(id.rawValue(), definition->nameKey, symbolIf(options.showIcons, definition->symbol),
                          invoke(id)));
  }
  // Returning the empty list keeps a submenu without children out of the menu. With the inline
  // preference the actions stand directly in the section.
  if (items.empty() || preferences.isCustomActionsInline(placeholder.id)) return items;
  std::vector<MenuItemModel> result;
  result.push_back(submenuEntry(placeholder, L10n::string(placeholder.nameKey), options.showIcons, std::move(items)));
  return result;
}

// Lists the running choice of applications flat while they are few, and under one parent when they
// are many.
std::vector<MenuItemModel> MenuComposer::openAppItems(const ActionDefinition& definition, OpenAppQuery query,
                                                      const PalvexContext& context,
                                                      const MenuComposeOptions& options) {
  std::vector<MenuItemModel> items;
  const std::vector<OpenApp> candidates = options.openApps.candidates(query, context);
  if (candidates.empty()) return items;
  const ActionID& id = definition.id;

  // Exactly flatLimit candidates still stay flat; one more turns them into a submenu.
  if (candidates.size() > OpenApps::flatLimit) {
    std::vector<MenuItemModel> submenu;
    submenu.reserve(candidates.size());
    // The parent carries the icon and the action's name, so the children show just the application
    // names.
    for (const auto& app : candidates) {
      submenu.push_back(entry(subID(id, app.bundleIdentifier), app.displayName, std::nullopt,
                              invoke(id, InvocationParameter::application(app.bundleIdentifier))));
    }
    items.push_back(
        submenuEntry(definition, L10n::string(definition.nameKey), options.showIcons, std::move(submenu)));
    return items;
  }
  items.reserve(candidates.size());
  for (const auto& app : candidates) {
    // Without a parent above it, each entry has to say the whole action, so the application's name
    // is formatted into the title and the action's icon is repeated.
    items.push_back(entry(subID(id, app.bundleIdentifier), L10n::format("action.open.in", app.displayName),
                          symbolIf(options.showIcons, definition.symbol),
                          invoke(id, InvocationParameter::application(app.bundleIdentifier))));
  }
  return items;
}

// Moves entries that were not used lately into a submenu at the end of the group, without changing
// the order on either side. Takes the list by value and returns it as it was when collapsing would
// not pay off.
std::vector<MenuItemModel> MenuComposer::collapseRarelyUsed(std::vector<MenuItemModel> entries, MenuGroup group,
                                                            const ActionPreferences& preferences,
                                                            const MenuComposeOptions& options) {
  constexpr std::size_t minimumToCollapse = 7;
  if (entries.size() < minimumToCollapse) return entries;

  // The usage lookup takes its window as a floating-point number of seconds, so the duration is
  // converted first.
  const double window = std::chrono::duration<double>(MenuComposeOptions::rarelyUsedWindow).count();
  std::vector<bool> visible(entries.size());
  std::size_t rarelyUsed = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& item = entries[i];
    // The first entries stay in place whatever their use, which keeps the top of the group stable.
    // Separators are never counted as rarely used.
    visible[i] = i < MenuComposeOptions::alwaysVisibleCount || item.isSeparator ||
                 preferences.wasUsedRecently(ActionID(item.id), options.now, window);
    if (!visible[i]) ++rarelyUsed;
  }
  // Moving a single entry would gain nothing, because the "more" entry takes up the row that it
  // frees.
  if (rarelyUsed < 2) return entries;

  std::vector<MenuItemModel> kept;
  // One place is added for the "more" entry: 10 entries with 4 rarely used ones leave 10 - 4 + 1 =
  // 7 rows.
  kept.reserve(entries.size() - rarelyUsed + 1);
  MenuItemModel more;
  // The id is derived from the group, so several collapsed groups in one menu do not share an id.
  more.id = std::string(rawValue(group)) + ".more";
  more.title = L10n::string("menu.more");
  if (options.showIcons) more.symbol = "ellipsis.circle";
  more.submenu.reserve(rarelyUsed);
  // A single pass in the old order keeps the relative order in both lists. The entries are moved
  // out, so the old list must not be read afterwards.
  for (std::size_t i = 0; i < entries.size(); ++i)
    (visible[i] ? kept : more.submenu).push_back(std::move(entries[i]));
  kept.push_back(std::move(more));
  return kept;
}

// MARK: Model

bool MenuModel::isEmpty() const {
  // A section without items does not count, so a menu made only of such sections is empty as well.
  for (const auto& section : sections)
    if (!section.items.empty()) return false;
  return true;
}

// Copies the top-level items of all sections in menu order. Section borders are lost, and submenus
// stay inside their parents.
std::vector<MenuItemModel> MenuModel::flatItems() const {
  std::vector<MenuItemModel> items;
  for (const auto& section : sections) items.insert(items.end(), section.items.begin(), section.items.end());
  return items;
}

}  // namespace palvex
