/*
 * Serves the org.freedesktop.Application interface on the session bus for the program that owns a
 * name, and calls the same interface on whichever program owns one. Incoming calls go from
 * methodCall() into a queue in the shared state, stay there until setHandlers() has supplied
 * handlers, and are then run and answered one per main-loop turn. tryOwn() must therefore be
 * followed by setHandlers(), or callers stay unanswered until the service is destroyed. GDBus and
 * the service object each hold a reference to the state, so a call that arrives during shutdown
 * still finds it and gets an error. On the calling side, open(), activate() and activateAction()
 * build their arguments and block in callOwner() until a reply, an error or the timeout.
 */
#include "palvex/platform/ApplicationBus.hpp"

#include <gio/gio.h>

#include <cstring>
#include <deque>
#include <optional>

#include "palvex/platform/MainContext.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

// GDBus refuses calls whose argument types differ from these, which lets methodCall() read
// arguments by position without checking them. A change to an argument here needs the matching
// change there and in the RemoteApplication methods.
const char* const kInterfaceXML =
    "<node>"
    "  <interface name='org.freedesktop.Application'>"
    "    <method name='Activate'>"
    "      <arg type='a{sv}' name='platform_data' direction='in'/>"
    "    </method>"
    "    <method name='Open'>"
    "      <arg type='as' name='uris' direction='in'/>"
    "      <arg type='a{sv}' name='platform_data' direction='in'/>"
    "    </method>"
    "    <method name='ActivateAction'>"
    "      <arg type='s' name='action_name' direction='in'/>"
    "      <arg type='av' name='parameter' direction='in'/>"
    "      <arg type='a{sv}' name='platform_data' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// The flag RequestName takes and the answers it gives, as numbers on the wire.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
// The answer when this connection holds the name already. The connection is shared by the whole
// process, so tryOwn() counts it as success.
constexpr guint32 kAlreadyOwner = 4;

// Returns a copy of the text, so callers can clear the error afterwards and still throw the
// message.
std::string describe(const GError* error) { return error != nullptr ? error->message : "unknown error"; }

// The process's shared session-bus connection, with a reference for the caller.
GDBusConnection* connectSessionBus() {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    std::string message = "No session bus: " + describe(error);
    g_clear_error(&error);
    throw ApplicationBusError(message);
  }
  return connection;
}

}  // namespace

namespace detail {

// One received call, waiting for its handler.
struct HeldCall {
  enum class Kind { activate, open, activateAction };
  Kind kind = Kind::activate;
  // Filled for open only, as action is for activateAction only; both are copies that outlive the
  // message they came from.
  std::vector<std::string> uris;
  std::string action;
  GDBusMethodInvocation* invocation = nullptr;  // owned until answered
};

// Lives while the object is exported (GDBus holds a reference as the
// object's user data) or the service exists, whichever is longer. Main
// thread only.
struct ApplicationServiceState {
  GDBusConnection* connection = nullptr;
  guint registration = 0;
  std::string busName;
  // Empty until setHandlers() runs. This differs from handlers that are set but hold an empty
  // function: the first keeps calls waiting, the second lets them be answered.
  std::optional<ApplicationService::Handlers> handlers;
  std::deque<HeldCall> held;
  // Set once, by the service's destructor, and never cleared. From then on receive() refuses calls
  // and deliveries already scheduled do nothing.
  bool closed = false;

  ~ApplicationServiceState() {
    failHeld();
    if (connection != nullptr) g_object_unref(connection);
  }

  // Answers every held call with an error.
  void failHeld() {
    for (auto& call : held) failEnding(call.invocation);
    held.clear();
  }

  // Returning an error consumes the invocation, so it must not be touched afterwards; failHeld()
  // clears the queue for that reason.
  static void failEnding(GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "The application is ending.");
  }

  // Takes over the call and its invocation. Without handlers the call only joins the queue, and
  // setHandlers() schedules its delivery later. `self` is the shared pointer to this same object,
  // needed to make the weak reference of the delivery.
  void receive(HeldCall call, const std::shared_ptr<ApplicationServiceState>& self) {
    if (closed) {
      failEnding(call.invocation);
      return;
    }
    held.push_back(std::move(call));
    if (handlers) scheduleDelivery(self);
  }

  // Hands the oldest held call to its handler on a later turn of the main
  // loop; every call gets a turn of its own.
  static void scheduleDelivery(const std::shared_ptr<ApplicationServiceState>& self) {
    // A weak reference, so that a delivery still waiting in the main loop does not keep the state
    // alive after the service and GDBus have let go of it.
    std::weak_ptr<ApplicationServiceState> weak = self;
    postToMainContext([weak] {
      auto state = weak.lock();
      // A turn may find nothing to do. With three calls held, a second setHandlers() before the
      // loop runs makes six turns: the first three take the calls and the rest find the queue
      // empty.
      if (!state || state->held.empty() || !state->handlers || state->closed) return;
      // The call leaves the queue before its handler runs, so a handler that ends the service
      // cannot have failHeld() answer the same invocation a second time. The locked `state` keeps
      // the object alive until deliver() returns.
      HeldCall call = std::move(state->held.front());
      state->held.pop_front();
      state->deliver(call);
    });
  }

  // Runs the handler and answers the invocation exactly once: each error path returns right after
  // its answer, so the success reply at the end is reached only when nothing was sent before.
  // Exceptions become D-Bus errors here and do not reach the main loop.
  void deliver(HeldCall& call) {
    // Copies, so that a handler may replace the handlers.
    const ApplicationService::Handlers current = *handlers;
    try {
      switch (call.kind) {
        case HeldCall::Kind::activate:
          // A missing activate or open handler counts as success, and the caller gets an ordinary
          // empty reply.
          if (current.activate) current.activate();
          break;
        case HeldCall::Kind::open:
          if (current.open) current.open(call.uris);
          break;
        case HeldCall::Kind::activateAction:
          // Here a missing handler and one that returns false mean the same: the action is
          // unknown, and the caller is told so.
          if (!current.activateAction || !current.activateAction(call.action)) {
            g_dbus_method_invocation_return_dbus_error(call.invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                       ("No action named " + call.action).c_str());
            return;
          }
          break;
      }
    } catch (const std::exception& error) {
      Log::ipc().error("Handling an application call failed", error);
      g_dbus_method_invocation_return_dbus_error(call.invocation, "org.freedesktop.DBus.Error.Failed", error.what());
      return;
    } catch (...) {
      g_dbus_method_invocation_return_dbus_error(call.invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "unknown error");
      return;
    }
    // A null value is sent as the empty tuple, which suits all three methods because none declares
    // an output.
    g_dbus_method_invocation_return_value(call.invocation, nullptr);
  }
};

}  // namespace detail

namespace {

using State = detail::ApplicationServiceState;
using StateRef = std::shared_ptr<State>;

// Turns a D-Bus message into a HeldCall and passes it to receive(); no handler runs from here. The
// parameter list of ActivateAction and the platform data of all methods are not read.
void methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer data) {
  // GDBus has checked the arguments against the interface already.
  const StateRef& state = *static_cast<StateRef*>(data);
  detail::HeldCall call;
  call.invocation = invocation;
  if (std::strcmp(method, "Activate") == 0) {
    call.kind = detail::HeldCall::Kind::activate;
  } else if (std::strcmp(method, "Open") == 0) {
    call.kind = detail::HeldCall::Kind::open;
    GVariant* uris = g_variant_get_child_value(parameters, 0);
    gsize count = 0;
    // The array is new but its strings belong to `uris`. They are copied first, then the array
    // alone is freed and `uris` released.
    const gchar** strings = g_variant_get_strv(uris, &count);
    for (gsize i = 0; i < count; ++i) call.uris.emplace_back(strings[i]);
    g_free(strings);
    g_variant_unref(uris);
  } else if (std::strcmp(method, "ActivateAction") == 0) {
    call.kind = detail::HeldCall::Kind::activateAction;
    const gchar* action = nullptr;
    // "&s" lends a pointer into `parameters` instead of a copy, hence no free; the assignment
    // below makes the lasting copy.
    g_variant_get_child(parameters, 0, "&s", &action);
    call.action = action;
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  try {
    state->receive(std::move(call), state);
  } catch (...) {
    // Out of memory at worst; the caller's call times out.
  }
}

// GDBus calls this when it drops the exported object. It ends that side's share of the state,
// which lives on if the service still holds its own.
void freeStateRef(gpointer data) { delete static_cast<StateRef*>(data); }

// Gives the name up without waiting for the answer; later messages of this
// connection are ordered after it.
void releaseName(GDBusConnection* connection, const std::string& busName) {
  // Without a callback GDBus marks the message as expecting no reply, so nothing has to stay alive
  // to receive one.
  g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ReleaseName", g_variant_new("(s)", busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, nullptr, nullptr);
}

}  // namespace

// Exports the object first and asks for the name second, because calls may arrive as soon as the
// name is granted and must find the object there. Null means another process owns the name; other
// failures throw. A second service on the same path in this process throws at the export, since a
// connection takes an interface only once per path.
std::unique_ptr<ApplicationService> ApplicationService::tryOwn(std::string_view busName, std::string_view objectPath) {
  auto state = std::make_shared<State>();
  state->busName = std::string(busName);
  state->connection = connectSessionBus();

  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXML, &error);
  if (node == nullptr) {
    std::string message = "Bad interface description: " + describe(error);
    g_clear_error(&error);
    throw ApplicationBusError(message);
  }
  static const GDBusInterfaceVTable vtable = {&methodCall, nullptr, nullptr, {}};
  const std::string path(objectPath);
  // GDBus now holds a reference to the state while the state holds one to the connection. Only
  // unregistering the object breaks that circle, so every later exit that gives up the state has
  // to do it.
  state->registration = g_dbus_connection_register_object(state->connection, path.c_str(), node->interfaces[0],
                                                          &vtable, new StateRef(state), &freeStateRef, &error);
  g_dbus_node_info_unref(node);
  if (state->registration == 0) {
    std::string message = "Could not export " + path + ": " + describe(error);
    g_clear_error(&error);
    throw ApplicationBusError(message);
  }

  GVariant* reply = g_dbus_connection_call_sync(
      state->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", state->busName.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  if (reply == nullptr) {
    std::string message = "Could not ask for " + state->busName + ": " + describe(error);
    g_clear_error(&error);
    g_dbus_connection_unregister_object(state->connection, state->registration);
    throw ApplicationBusError(message);
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  // With queueing declined, a name held elsewhere gives the answer 3, which is neither 1 nor 4, so
  // the export is undone and null returned.
  if (answer != kPrimaryOwner && answer != kAlreadyOwner) {
    // Owned by another process. Nothing can have called the object: only
    // the name's owner receives calls addressed to the name.
    g_dbus_connection_unregister_object(state->connection, state->registration);
    return nullptr;
  }
  return std::unique_ptr<ApplicationService>(new ApplicationService(std::move(state)));
}

ApplicationService::ApplicationService(std::shared_ptr<detail::ApplicationServiceState> state)
    : state_(std::move(state)) {}

ApplicationService::~ApplicationService() {
  // The order matters. Closing comes first so that calls still coming in are refused, then the
  // object and the name go, and the calls still held get their error before the flush, which
  // writes it all out.
  state_->closed = true;
  g_dbus_connection_unregister_object(state_->connection, state_->registration);
  releaseName(state_->connection, state_->busName);
  state_->failHeld();
  // The answers already given (a Quit's among them) and the release leave
  // before the program may end: a caller would otherwise see no reply.
  g_dbus_connection_flush_sync(state_->connection, nullptr, nullptr);
}

void ApplicationService::setHandlers(Handlers handlers) {
  state_->handlers = std::move(handlers);
  // One delivery for each call held so far, since each turn takes only one. Calls that arrive
  // later schedule their own and join the back of the queue, so the order of arrival is kept.
  for (std::size_t i = 0; i < state_->held.size(); ++i) State::scheduleDelivery(state_);
}

// ---------------------------------------------------------------------------

struct RemoteApplication::Connection {
  GDBusConnection* bus = nullptr;
  ~Connection() {
    // The pointer is still null when connecting threw in the constructor of RemoteApplication,
    // which destroys this member on its way out.
    if (bus != nullptr) g_object_unref(bus);
  }
};

RemoteApplication::RemoteApplication(std::string_view busName, std::string_view objectPath)
    : busName_(busName), objectPath_(objectPath), connection_(std::make_unique<Connection>()) {
  connection_->bus = connectSessionBus();
}

// Defined here because destroying the unique_ptr needs the complete Connection type.
RemoteApplication::~RemoteApplication() = default;

namespace {

// Sends one call and waits for its reply, whose content is dropped. It takes over the floating
// `parameters`. An error answered by the other program, such as NotSupported for an unknown
// action, is thrown like a failure of the bus.
void callOwner(GDBusConnection* bus, const std::string& busName, const std::string& objectPath, const char* method,
               GVariant* parameters, std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  // Keeps a long timeout from overflowing GDBus's int. Thirty days are 2,592,000,000 ms and become
  // 2,147,483,647, the value GDBus takes as no timeout at all.
  const auto milliseconds = static_cast<gint>(std::min<std::chrono::milliseconds::rep>(timeout.count(), G_MAXINT));
  GVariant* reply = g_dbus_connection_call_sync(bus, busName.c_str(), objectPath.c_str(),
                                                std::string(ApplicationBus::interfaceName).c_str(), method,
                                                parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, milliseconds, nullptr,
                                                &error);
  if (reply == nullptr) {
    std::string message = std::string(method) + " failed: " + describe(error);
    g_clear_error(&error);
    throw ApplicationBusError(message);
  }
  g_variant_unref(reply);
}

// The element type must be given, as an array without children has none to infer it from. The
// result is floating and is taken over by the tuple it is put in.
GVariant* emptyPlatformData() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

}  // namespace

void RemoteApplication::open(const std::vector<std::string>& uris, std::chrono::milliseconds timeout) const {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& uri : uris) {
    // Checked with its length, a string that holds a NUL fails too, so c_str() below passes on the
    // whole URI. One bad URI stops the call before anything is sent.
    if (!g_utf8_validate(uri.data(), static_cast<gssize>(uri.size()), nullptr)) {
      // Frees the URIs added so far, which g_variant_builder_end() would otherwise have taken
      // over.
      g_variant_builder_clear(&list);
      throw ApplicationBusError("Open failed: a URI is not UTF-8");
    }
    g_variant_builder_add(&list, "s", uri.c_str());
  }
  GVariant* uriList = g_variant_builder_end(&list);
  GVariant* children[] = {uriList, emptyPlatformData()};
  callOwner(connection_->bus, busName_, objectPath_, "Open", g_variant_new_tuple(children, 2), timeout);
}

void RemoteApplication::activate(std::chrono::milliseconds timeout) const {
  GVariant* children[] = {emptyPlatformData()};
  callOwner(connection_->bus, busName_, objectPath_, "Activate", g_variant_new_tuple(children, 1), timeout);
}

void RemoteApplication::activateAction(const std::string& action, std::chrono::milliseconds timeout) const {
  if (!g_utf8_validate(action.data(), static_cast<gssize>(action.size()), nullptr)) {
    throw ApplicationBusError("ActivateAction failed: the action's name is not UTF-8");
  }
  // The children follow the interface's order (s, av, a{sv}). The empty "av" means that the action
  // gets no parameter.
  GVariant* children[] = {g_variant_new_string(action.c_str()), g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                          emptyPlatformData()};
  callOwner(connection_->bus, busName_, objectPath_, "ActivateAction", g_variant_new_tuple(children, 3), timeout);
}

}  // namespace palvex
