/*
 * Supplies the messages shown when work is handed to one of the companion applications Glimlet,
 * Lockwell and Bundlet. They cover two outcomes: the application is there but too old for the
 * request, or it is not installed. The entries are fixed sentences without placeholders, and
 * appsTexts() exposes them as one read-only table.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// The wording makes claims the caller has to keep true. The texts that begin "... was opened" fit
// only after the application has been started, and the "not installed" ones only when nothing was
// done.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Hand-offs to the companion applications
    {"companion.glimlet.legacyCaptureHint",
     "Glimlet was opened. Update it to start screenshots from Palvex directly; until then, start this one in Glimlet."},
    {"companion.glimlet.legacyEditHint", "This version of Glimlet cannot open images from Palvex. Update Glimlet."},
    {"companion.glimlet.notInstalled", "Glimlet is not installed on this computer, so nothing was done."},
    {"companion.lockWell.legacyHint",
     "Lockwell was opened. Update it to protect applications from Palvex directly; until then, choose the "
     "application in Lockwell."},
    {"companion.lockWell.notInstalled", "Lockwell is not installed on this computer, so nothing was done."},
    {"companion.bundlet.legacyHint",
     "Bundlet was opened. Update it to open archives from Palvex directly; until then, open the archive in Bundlet."},
    {"companion.bundlet.notInstalled", "Bundlet is not installed on this computer, so nothing was done."},
});

}  // namespace

// The returned span points into static storage, so callers may keep it.
std::span<const L10nEntry> appsTexts() { return kTexts; }

}  // namespace palvex::l10n
