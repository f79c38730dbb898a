// The entry points the file manager calls when it loads the module, and the
// GObject type of the menu provider it then creates.

#include "MenuExtension.hpp"
#include "Nautilus.hpp"
#include "palvex/support/Log.hpp"

// The file manager looks the entry points up by their plain names, so they need C linkage and
// default visibility even when the rest of the module is built with hidden symbols.
#define PALVEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct PalvexMenuProvider {
  GObject parent;
  // Owned by the provider. Stays null when the constructor threw, which is why both menu callbacks
  // test it and answer with no menu.
  palvex::MenuExtension* extension;
};

struct PalvexMenuProviderClass {
  GObjectClass parent;
};

// nautilus_module_list_types hands out the address of this variable, so it must outlive the call.
// Zero means that nothing is registered yet.
GType providerType = 0;

GList* getFileItems(NautilusMenuProvider* provider, GList* files) {
  auto* self = reinterpret_cast<PalvexMenuProvider*>(provider);
  return self->extension != nullptr ? self->extension->fileItems(files) : nullptr;
}

GList* getBackgroundItems(NautilusMenuProvider* provider, NautilusFileInfo* folder) {
  auto* self = reinterpret_cast<PalvexMenuProvider*>(provider);
  return self->extension != nullptr ? self->extension->backgroundItems(folder) : nullptr;
}

void menuProviderInterfaceInit(gpointer interface, gpointer) {
  auto* iface = static_cast<NautilusMenuProviderInterface*>(interface);
  iface->get_file_items = &getFileItems;
  iface->get_background_items = &getBackgroundItems;
}

GObjectClass* parentClass = nullptr;

// Deletes the extension while the GObject part is still whole, then chains up, as every finalize
// must.
void providerFinalize(GObject* object) {
  auto* self = reinterpret_cast<PalvexMenuProvider*>(object);
  delete self->extension;
  self->extension = nullptr;
  parentClass->finalize(object);
}

void providerClassInit(gpointer klass, gpointer) {
  parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = &providerFinalize;
}

// Runs inside g_object_new, whose C frames no exception may cross. A failed start is therefore
// logged and leaves a working provider without an extension.
void providerInit(GTypeInstance* instance, gpointer) {
  auto* self = reinterpret_cast<PalvexMenuProvider*>(instance);
  self->extension = nullptr;
  try {
    // The extension lives no longer than the provider (finalize deletes it).
    self->extension = new palvex::MenuExtension(
        [instance] { nautilus_menu_provider_emit_items_updated_signal(NAUTILUS_MENU_PROVIDER(instance)); });
  } catch (const std::exception& error) {
    palvex::Log::finder().fault(std::string("The extension could not start: ") + error.what());
  } catch (...) {
    palvex::Log::finder().fault("The extension could not start");
  }
}

}  // namespace

// The type has to be registered before the interface can be added to it.
PALVEX_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  static const GTypeInfo info = {
      sizeof(PalvexMenuProviderClass),
      nullptr,
      nullptr,
      &providerClassInit,
      nullptr,
      nullptr,
      sizeof(PalvexMenuProvider),
      0,
      &providerInit,
      nullptr,
  };
  providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "PalvexMenuProvider", &info, GTypeFlags(0));
  static const GInterfaceInfo menuProvider = {&menuProviderInterfaceInit, nullptr, nullptr};
  g_type_module_add_interface(module, providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

PALVEX_EXPORT void nautilus_module_shutdown(void) {}

// Before registration this reports a count of 0, so the zero type is not used.
PALVEX_EXPORT void nautilus_module_list_types(const GType** types, int* num_types) {
  *types = &providerType;
  *num_types = providerType != 0 ? 1 : 0;
}
