#include "palvex/platform/MainContext.hpp"

#include <algorithm>

namespace palvex {

namespace {

gboolean runPostedWork(gpointer data) {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (...) {
    // nothing may unwind through the main loop
  }
  return G_SOURCE_REMOVE;
}

void deletePostedWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void postToMainContext(std::function<void()> work) {
  // An idle source rather than g_main_context_invoke: invoke runs the work at
  // once on a thread that happens to be able to acquire the default context
  // (any thread while the main loop is not running), which would put the
  // work on the wrong thread.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &runPostedWork, new std::function<void()>(std::move(work)), &deletePostedWork);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void postToMainContextAfter(std::chrono::milliseconds delay, std::function<void()> work) {
  GSource* source =
      g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0)));
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &runPostedWork, new std::function<void()>(std::move(work)), &deletePostedWork);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

GLibError::GLibError(const GError* error)
    : std::runtime_error(error != nullptr && error->message != nullptr ? error->message : "Unknown GLib error"),
      domain_(error != nullptr && error->domain != 0 ? g_quark_to_string(error->domain) : "g-unknown"),
      code_(error != nullptr ? error->code : 0) {}

}  // namespace palvex
